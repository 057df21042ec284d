#pragma once

#include <array>
#include <cstddef>

// The MIDI pitch keys that are held, in the order they were pressed. The
// transport takes its pitch from the most recently pressed key that is still
// held, or from the last pressed key once all are released.
//
// Thread contract: audio thread only; no allocation.
class HeldKeyStack
{
public:
    static constexpr int maxKeys = 128;

    HeldKeyStack() noexcept = default;

    // velocity > 0 presses the note, velocity <= 0 releases it. A press of a
    // held note only makes it the last note; a release of a note that is not
    // held changes nothing but its stored velocity. Notes outside 0..127 are
    // ignored.
    void setKey (int note, int velocity) noexcept;

    // The last held note in pressing order, else the last pressed note.
    int getCurrentNote() const noexcept;

    int size() const noexcept { return count; }

    // Releases every key; the last note stays.
    void clear() noexcept;

private:
    std::array<int, maxKeys> velocity{};
    int count = 0;
    std::array<int, maxKeys> order{};
    int lastNote = 0;
};
