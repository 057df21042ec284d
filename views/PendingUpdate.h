#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

/** Hands a change noticed on any thread (the audio thread included) to the
    message thread: request() only sets an atomic flag; a 30 ms message-thread
    timer runs the action once for any number of requests since the last run.

    Thread contract: construct, destroy and flush on the message thread;
    request() on any thread, lock-free and without allocating.
*/
class PendingUpdate : private juce::Timer
{
public:
    explicit PendingUpdate (std::function<void()> actionToRun)
        : action (std::move (actionToRun))
    {
        startTimer (30);
    }

    ~PendingUpdate() override { stopTimer(); }

    void request() noexcept { pending.store (true, std::memory_order_release); }
    bool isPending() const noexcept { return pending.load (std::memory_order_acquire); }

    /** Runs the action now when a request is waiting. */
    void flush()
    {
        if (pending.exchange (false, std::memory_order_acq_rel))
            action();
    }

private:
    void timerCallback() override { flush(); }

    std::function<void()> action;
    std::atomic<bool> pending{false};
};
