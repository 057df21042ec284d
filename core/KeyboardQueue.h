#pragma once

#include "KeyboardEvent.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

class TapeTransport;

/** The on-screen keyboard's events on their way from the message thread to
    the audio thread: a fixed ring of slots over a lock-free FIFO.

    Thread contract: single producer, single consumer. `push` runs on the
    message thread; `playInto` runs on the audio thread at the start of a
    block. Neither allocates, locks or posts.
*/
class KeyboardQueue
{
public:
    static constexpr int capacity = 512;

    /** Takes one slot for event; when the queue is full it sets the overflow
        flag instead. */
    void push (const KeyboardEvent& event) noexcept;

    /** Plays every queued event into transport, in order; true when events
        were dropped since the last call (the caller then releases every note,
        so none stays stuck). */
    bool playInto (TapeTransport& transport) noexcept;

private:
    std::array<KeyboardEvent, capacity> events;
    juce::AbstractFifo fifo{capacity};
    std::atomic<bool> overflow{false};
};
