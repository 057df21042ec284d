#pragma once

#include "Biquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

// A track's copy of the transport's tape wobble: two high shelves that dip
// the treble and two gains that dip the level (dropouts). The transport fills
// the settings and targets once per block (TapeTransport::getWobbleSnapshot);
// the track picks the mode and applies it to its 32-sample block. The filters
// keep their own state between blocks, the gains ramp linearly over the block
// towards their targets and carry over to the next block.
//
// Thread contract: owned and used by one track on the audio thread; no
// allocation, no locks.
class WobbleSnapshot
{
public:
    enum Mode : int
    {
        stereo = 0,       // left through A, right through B
        monoThroughA = 1, // left through A onto both channels
        monoThroughB = 2  // left through B onto both channels
    };

    WobbleSnapshot() noexcept = default;

    // Applies filters and gains to channels 0 and 1 of the block and marks the
    // block as not silent. In the mono modes the right input is discarded and
    // both channels carry the processed left input.
    void apply (juce::AudioBuffer<float>& block) noexcept;

    // Moves the gains over a block as apply would, without touching any audio
    // (for a silent block whose filters hold nothing).
    void advanceGains (int numSamples) noexcept;

    // Clears both filters' state and puts the gains back to 1.
    void reset() noexcept;

    int mode = stereo;
    Biquad filterA;
    Biquad filterB;
    float targetA = 1.0f;
    float targetB = 1.0f;
    float gainA = 1.0f;
    float gainB = 1.0f;
};
