#pragma once

#include "common/PulseTimer.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/**
    The shape of juce::AsyncUpdater without its message: triggering raises an
    atomic flag, and a timer on the message thread calls handleAsyncUpdate()
    when it finds the flag raised. Triggering therefore never locks, allocates
    or posts, so the audio thread may do it; posting a message would do all
    three in JUCE 7 on Linux.

    Every updater of the process is polled by one shared PulseTimer (every
    pollIntervalMs), so that any number of tracks and instances cost one
    timer, called in the same round as the editor's other timers. That poll,
    like the clock it runs on, is made by the first updater and never
    destroyed: a host's thread may let go of the last updater of the process
    at any moment of a round that is about to poll, and nothing that would
    free the poll could wait for that round. Its timer stops with the last
    updater, so the framework finds nothing running when it shuts down.

    Thread contract: triggerAsyncUpdate() and cancelPendingUpdate() on any
    thread, lock-free; handleAsyncUpdate() is called on the message thread,
    from the timer or from handleUpdateNowIfNeeded() there. Construction,
    stopUpdates() and destruction on any thread (they take the shared timer's
    lock; a host makes and destroys processors on threads of its own).
    stopUpdates() leaves the shared timer's rounds: once it returns, the
    handler is not running on another thread and is never called again. It
    returns at once when called from inside the handler itself (an updater
    destroyed by its own handler). Every derived class calls it first in its
    destructor, before its members go, as the base's destructor comes too
    late for the derived class's handler.
*/
class PolledAsyncUpdater
{
public:
    /** How often the message thread looks at the flag. */
    static constexpr int pollIntervalMs = 10;

    PolledAsyncUpdater() { clock.add (this); }
    virtual ~PolledAsyncUpdater() { stopUpdates(); }

    /** Leaves the polls for good, waiting for a handler running on another thread. */
    void stopUpdates() noexcept
    {
        cancelPendingUpdate();
        clock.remove (this);
    }

    void triggerAsyncUpdate() noexcept { pending.store (true, std::memory_order_release); }
    void cancelPendingUpdate() noexcept { pending.store (false, std::memory_order_release); }
    bool isUpdatePending() const noexcept { return pending.load (std::memory_order_acquire); }

    /** Message thread: runs the handler now when an update is pending. */
    void handleUpdateNowIfNeeded()
    {
        if (pending.exchange (false, std::memory_order_acq_rel))
            handleAsyncUpdate();
    }

    virtual void handleAsyncUpdate() = 0;

    /** Test seam: runs on the message thread as a round enters the poll,
        before the poll takes its lock. Set it on the message thread while no
        round runs, and clear it before the test ends (the poll outlives it). */
    static void setPollEntrySeam (std::function<void()> seam) { PollClock::getInstance().entrySeam = std::move (seam); }

private:
    /** The one timer that polls every updater alive. Its list is locked, as
        the framework's timer list is, so that an updater made or destroyed
        off the message thread (as a host may make a processor) never meets
        a round half-way. The lock is free while a handler runs; the round
        marks which updater it is calling, and removing that updater from
        another thread waits until the call returns. */
    class PollClock : private PulseTimer
    {
    public:
        /** The process's poll, made on the first call (on any thread). */
        static PollClock& getInstance()
        {
            // Never deleted, as the clock it runs on; reachable to the end,
            // so no leak checker counts it.
            static auto* const poll = new PollClock();
            return *poll;
        }

        void add (PolledAsyncUpdater* updater)
        {
            const std::lock_guard<std::mutex> sl (lock);

            updaters.push_back (updater);

            if (!isTimerRunning())
                startTimer (pollIntervalMs);
        }

        void remove (PolledAsyncUpdater* updater)
        {
            std::unique_lock<std::mutex> sl (lock);

            for (auto& slot : updaters)
                if (slot == updater)
                    slot = nullptr; // dropped after the round (a handler may destroy updaters)

            if (!inRound)
                compact();

            // With the last updater gone the timer stops at once (the round's
            // end stops it when one runs), so that none is left running when
            // the framework shuts down. Under the lock, without waiting for
            // the poll's running round: that round may be waiting for this
            // lock, and the poll never goes.
            if (updaters.empty() && !inRound)
                stopTimerWithoutWaiting();

            const auto self = std::this_thread::get_id();
            handlerReturned.wait (sl, [&]
                                  { return calling != updater || callingThread == self; });
        }

        std::function<void()> entrySeam; // see setPollEntrySeam

    private:
        PollClock() = default;
        ~PollClock() override = default; // never runs: the poll lives as long as the library

        void timerCallback() override
        {
            if (entrySeam != nullptr)
                entrySeam();

            // The poll never goes, so the round needs no hold on it: the last
            // updater may go at any moment, on any thread, in a handler or not.
            std::unique_lock<std::mutex> sl (lock);
            inRound = true;

            // By index: a handler may add updaters.
            for (size_t i = 0; i < updaters.size(); ++i)
            {
                if (auto* updater = updaters[i])
                {
                    calling = updater;
                    callingThread = std::this_thread::get_id();

                    // Unlocked while the handler runs, as the framework's timers are.
                    sl.unlock();
                    updater->handleUpdateNowIfNeeded();
                    sl.lock();

                    calling = nullptr;
                    handlerReturned.notify_all();
                }
            }

            inRound = false;
            compact();

            if (updaters.empty())
                stopTimer();
        }

        void compact()
        {
            updaters.erase (std::remove (updaters.begin(), updaters.end(), nullptr), updaters.end());
        }

        std::mutex lock;
        std::condition_variable handlerReturned;
        std::vector<PolledAsyncUpdater*> updaters;
        PolledAsyncUpdater* calling = nullptr; // the updater whose handler runs now
        std::thread::id callingThread;
        bool inRound = false;
    };

    PollClock& clock = PollClock::getInstance();
    std::atomic<bool> pending{false};

    JUCE_DECLARE_NON_COPYABLE (PolledAsyncUpdater)
};
