#pragma once

#include "TapeLfo.h"

// Slow random drift of the tape speed (TapeTransport::DriftGenerator): a sine
// oscillator whose period (3 to 10 s) and depth are drawn anew every half
// cycle. With the wobble above 0.6 some segments become deep events: a short
// decay shape at 16 times the depth, like the tape catching on the guide.
//
// Thread contract: audio thread only; no allocation. Random values come from
// the process-wide RandomGenerator.
struct TapeDriftGenerator
{
    // Smoothing of the drift oscillator. The deep events start and end with
    // jumps of the shape; this smoothing lets the speed settle into and out
    // of them over a few tens of milliseconds instead of stepping, while the
    // slow normal drift passes unchanged.
    static constexpr float settlingSmoothing = 0.5f;

    TapeDriftGenerator() noexcept;

    // Draws the length, depth and shape of the next segment.
    void newSegment() noexcept;

    // One block: counts the segment down and returns the drift in semitones
    // before the wobble scaling (oscillator output * drift amount * depth).
    float next() noexcept;

    TapeLfo lfo;
    float sampleRate = 44100.0f;
    float depth = 1.0f;
    float driftAmount = 0.5f;
    float wobble = 0.5f;
    int countdown = 0;
};
