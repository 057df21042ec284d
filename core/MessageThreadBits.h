#pragma once

#include "common/PulseTimer.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

/** Carries bits raised on any thread to the message thread: raise() only ORs
    them into an atomic (so the audio thread may call it: posting a message
    instead would allocate and lock there); a message-thread timer takes them
    and hands them to the callback. Stops its timer when it goes.

    Thread contract: raise() on any thread, lock-free; start() and the
    callback on the message thread; stop() and destruction on any thread.
*/
class MessageThreadBits : private PulseTimer
{
public:
    explicit MessageThreadBits (std::function<void (unsigned int)> deliverBits)
        : deliver (std::move (deliverBits))
    {
    }

    ~MessageThreadBits() override { stopTimer(); }

    void start() { startTimer (20); }
    /** Stops delivering; waits for a delivery running on another thread. */
    void stop() { stopTimer(); }
    void raise (unsigned int bits) noexcept { pending.fetch_or (bits); }

private:
    void timerCallback() override
    {
        if (const auto bits = pending.exchange (0); bits != 0)
            deliver (bits);
    }

    std::function<void (unsigned int)> deliver;
    std::atomic<unsigned int> pending{0};

    JUCE_DECLARE_NON_COPYABLE (MessageThreadBits)
};
