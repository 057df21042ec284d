#pragma once

#include "engine/ClipVoice.h"
#include "engine/PlayedClip.h"

#include <juce_audio_basics/juce_audio_basics.h>

/**
    The gain a clip puts on what its read heads read: silence outside the
    clip's window on the tape, its fade-in and fade-out (each shaped by its
    curve) inside.

    Thread contract: a pure function on its arguments; any thread, the audio
    thread included (no allocation, lock or post).
*/
struct ClipEnvelope
{
    /**
        Multiplies buffer by the clip envelope at the voice's tape time and advances it.
        With the tape length given, a clip that covers the whole loop holds its
        edge gain beyond its window, so that the read heads crossfading at the
        loop seam (which overshoot the window by up to 5 ms) stay audible.
    */
    static void apply (const PlayedClip& clip, juce::AudioBuffer<float>& buffer, ClipVoice& voice, double speed, double sampleRate,
                       float tapeLength = 0.0f) noexcept;
};
