#pragma once

// One block-rate oscillator of the tape modulation: wow,
// flutter, drift and the two wobble oscillators. next() returns the main
// output and leaves the quadrature output (a quarter cycle ahead) in
// secondOutput; with smoothing above 0 both pass through a one-pole
// trapezoidal low-pass whose cutoff follows the oscillator rate.
//
// Thread contract: audio thread only (plain fields, no allocation). The random
// shape draws from the process-wide RandomGenerator.
struct TapeLfo
{
    enum Shape : int
    {
        randomHold = 0,
        square = 1,
        saw = 2,
        triangle = 3,
        sine = 4,
        fallingDecay = 5, // from -1 up to about 0
        risingDecay = 6   // from about 0 down to -1
    };

    // Advances one block; returns the main output.
    float next() noexcept;

    // Uniform in [-1, 1) from the shared random sequence.
    static float randomBipolar() noexcept;

    int shape = sine;
    float phase = 0.0f;
    float increment = 0.1f;
    float rate = 0.1f;
    float secondOutput = 0.0f;
    float smoothing = 0.0f;
    bool recalculate = true;
    float phaseOffset = 0.0f;
    float g1 = 0.0f, h1 = 1.0f, s1 = 0.0f;
    float g2 = 0.0f, h2 = 1.0f, s2 = 0.0f;
    bool settle = true;
    float heldA = 0.0f, heldB = 0.0f;
};
