/*
 * Carries on-screen keyboard events from the message thread to the audio thread in a fixed array
 * indexed by an AbstractFifo. push claims one slot and copies the event in, or raises the overflow
 * flag when no slot is free. playInto reads every ready slot, replays each event into the
 * transport in queue order and reports whether anything was dropped.
 */
#include "KeyboardQueue.h"

#include "engine/TapeTransport.h"

void KeyboardQueue::push (const KeyboardEvent& event) noexcept
{
    // AbstractFifo keeps one slot empty, so at most 511 events wait at once; both block sizes are
    // zero only when the ring is full.
    const auto scope = fifo.write (1);

    if (scope.blockSize1 > 0)
        events[(size_t) scope.startIndex1] = event;
    else if (scope.blockSize2 > 0)
        events[(size_t) scope.startIndex2] = event;
    else
        overflow = true;
}

bool KeyboardQueue::playInto (TapeTransport& transport) noexcept
{
    // The flag is cleared before the read, so an overflow during this read is reported on the next
    // call.
    const bool overflowed = overflow.exchange (false);
    // The scope finishes the read when it is destroyed at return, after both plays, so push cannot
    // reuse a slot still being read.
    const auto scope = fifo.read (fifo.getNumReady());

    const auto play = [this, &transport] (int start, int count)
    {
        for (int i = start; i < start + count; ++i)
        {
            const auto& event = events[(size_t) i];

            switch (event.type)
            {
                case KeyboardEvent::noteOn:
                    transport.handleNoteOn (event.note, (int) event.value);
                    break;
                case KeyboardEvent::noteOff:
                    transport.handleNoteOff (event.note);
                    break;
                case KeyboardEvent::allNotesOff:
                    transport.allNotesOff();
                    break;
                default:
                    break;
            }
        }
    };

    // A range that wraps past the array's end continues in the second block, which is otherwise
    // empty.
    play (scope.startIndex1, scope.blockSize1);
    play (scope.startIndex2, scope.blockSize2);
    return overflowed;
}
