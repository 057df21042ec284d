#pragma once

#include "common/PulseTimer.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <vector>

/**
    The shape of juce::AsyncUpdater without its message: triggering raises an
    atomic flag, and a timer on the message thread calls handleAsyncUpdate()
    when it finds the flag raised. Triggering therefore never locks, allocates
    or posts, so the audio thread may do it; posting a message would do all
    three in JUCE 7 on Linux.

    Every updater of the process is polled by one shared PulseTimer (every
    pollIntervalMs), so that any number of tracks and instances cost one
    timer, called in the same round as the editor's other timers.

    Thread contract: triggerAsyncUpdate() and cancelPendingUpdate() on any
    thread, lock-free; handleAsyncUpdate() is called on the message thread,
    from the timer or from handleUpdateNowIfNeeded() there. Construction and
    destruction (which take the shared timer's lock) on the message thread (the destructor leaves the shared
    timer's rounds, so a derived class's handler is never called once it is
    being destroyed: stop it first in the derived destructor with
    cancelPendingUpdate(), as with the framework's class).
*/
class PolledAsyncUpdater
{
public:
    /** How often the message thread looks at the flag. */
    static constexpr int pollIntervalMs = 10;

    PolledAsyncUpdater() { clock->add (this); }
    virtual ~PolledAsyncUpdater() { clock->remove (this); }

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

private:
    /** The one timer that polls every updater alive. Its list is locked, as
        the framework's timer list is, so that an updater made off the
        message thread (as a host may make a processor) never meets a round
        half-way; the lock is free while a handler runs. */
    class PollClock : private PulseTimer
    {
    public:
        ~PollClock() override { stopTimer(); }

        void add (PolledAsyncUpdater* updater)
        {
            const juce::ScopedLock sl (lock);
            updaters.push_back (updater);

            if (!isTimerRunning())
                startTimer (pollIntervalMs);
        }

        void remove (PolledAsyncUpdater* updater)
        {
            const juce::ScopedLock sl (lock);

            for (auto& slot : updaters)
                if (slot == updater)
                    slot = nullptr; // dropped after the round (a handler may destroy updaters)

            // Only a round stops the timer: stopping it here, on another
            // thread, would wait for a running round, which waits for this lock.
            if (!inRound)
                updaters.erase (std::remove (updaters.begin(), updaters.end(), nullptr), updaters.end());
        }

    private:
        void timerCallback() override
        {
            const juce::ScopedLock sl (lock);
            inRound = true;

            // By index: a handler may add updaters.
            for (size_t i = 0; i < updaters.size(); ++i)
            {
                if (auto* updater = updaters[i])
                {
                    // Unlocked while the handler runs, as the framework's timers are.
                    const juce::ScopedUnlock unlocked (lock);
                    updater->handleUpdateNowIfNeeded();
                }
            }

            inRound = false;
            compact();
        }

        void compact()
        {
            updaters.erase (std::remove (updaters.begin(), updaters.end(), nullptr), updaters.end());

            if (updaters.empty())
                stopTimer();
        }

        juce::CriticalSection lock;
        std::vector<PolledAsyncUpdater*> updaters;
        bool inRound = false;
    };

    juce::SharedResourcePointer<PollClock> clock;
    std::atomic<bool> pending{false};

    JUCE_DECLARE_NON_COPYABLE (PolledAsyncUpdater)
};
