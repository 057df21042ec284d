#pragma once

/** One event of the on-screen keyboard, queued from the message thread to the
    audio thread. */
struct KeyboardEvent
{
    enum Type
    {
        noteOn = 0,
        noteOff = 1,
        allNotesOff = 2
    };

    int type = noteOff;
    int note = 0;
    float value = 0.0f; // velocity 0..1 for a note on
};
