/*
 * Keeps held notes in pressing order in order[0..count), beside each note's last velocity, which
 * shows whether the note is held (at least 1).
 */
#include "HeldKeyStack.h"

void HeldKeyStack::setKey (int note, int newVelocity) noexcept
{
    if (note < 0 || note >= maxKeys)
        return;

    if (newVelocity > 0)
    {
        lastNote = note;

        if (velocity[(std::size_t) note] < 1 && count < maxKeys)
            order[(std::size_t) count++] = note;
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            if (order[(std::size_t) i] != note)
                continue;

            // Shifting the later entries down keeps the pressing order, so the newest held key
            // stays at the end.
            for (int j = i; j < count - 1; ++j)
                order[(std::size_t) j] = order[(std::size_t) j + 1];

            --count;
            break;
        }
    }

    velocity[(std::size_t) note] = newVelocity;
}

int HeldKeyStack::getCurrentNote() const noexcept
{
    return count > 0 ? order[(std::size_t) count - 1] : lastNote;
}

void HeldKeyStack::clear() noexcept
{
    velocity.fill (0);
    count = 0;
}
