#pragma once

#include "engine/PlayedClip.h"

#include <juce_audio_basics/juce_audio_basics.h>

/**
    Renders a clip away from the audio thread, at unity speed: the whole tape
    loop as the clip lays on it (for merging a recorded take over the clip, for
    a picture of the tape) or a stretch of it. Both use read heads of their own
    and read the clip in slices of a bounded scratch buffer.

    Thread contract: any thread but the audio thread (they allocate); the clip
    is a value the caller holds (TrackClipRenderer::getPlayedClip()).
*/
class OfflineClipRenderer
{
public:
    /**
        Renders the clip as laid on the whole tape loop (tapeLength seconds) into
        tape, whose frame count is the loop length at sampleRate, at unity speed.
        A clip covering the whole loop crossfades its previous pass into its start.
    */
    static void renderClipImage (const PlayedClip& clip, juce::AudioBuffer<float>& tape, double sampleRate, float tapeLength);

    /** Renders frames of the clip from tapeTime on into dest at destStart, at unity speed, without the loop. */
    static void renderClipRange (const PlayedClip& clip, juce::AudioBuffer<float>& dest, int destStart, double tapeTime,
                                 int frames, double sampleRate);

private:
    // Frames read in one slice.
    static constexpr int sliceFrames = 8192;
};
