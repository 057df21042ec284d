#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

/**
    The shape of juce::AsyncUpdater without its message: triggering raises an
    atomic flag, and a timer on the message thread calls handleAsyncUpdate()
    when it finds the flag raised. Triggering therefore never locks, allocates
    or posts, so the audio thread may do it; posting a message would do all
    three in JUCE 7 on Linux.

    Thread contract: triggerAsyncUpdate() and cancelPendingUpdate() on any
    thread; handleAsyncUpdate() is called on the message thread, from the
    timer or from handleUpdateNowIfNeeded() there. Construction and
    destruction on the message thread (the destructor stops the timer, so a
    derived class's handler is never called once it is being destroyed: stop
    it first in the derived destructor with cancelPendingUpdate(), as with the
    framework's class).
*/
class PolledAsyncUpdater : private juce::Timer
{
public:
    /** How often the message thread looks at the flag. */
    static constexpr int pollIntervalMs = 10;

    PolledAsyncUpdater() { startTimer (pollIntervalMs); }
    ~PolledAsyncUpdater() override { stopTimer(); }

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
    void timerCallback() override { handleUpdateNowIfNeeded(); }

    std::atomic<bool> pending{false};

    JUCE_DECLARE_NON_COPYABLE (PolledAsyncUpdater)
};
