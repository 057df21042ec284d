/*
 * Counts segments of a slow oscillator down block by block. When the count runs out, next() draws
 * a new segment with a random length, depth and shape, then scales the oscillator by the drift
 * amount and that depth.
 */
#include "TapeDriftGenerator.h"

#include "RandomGenerator.h"

TapeDriftGenerator::TapeDriftGenerator() noexcept
{
    lfo.smoothing = settlingSmoothing;
    newSegment();
}

void TapeDriftGenerator::newSegment() noexcept
{
    const float maxValue = (float) RandomGenerator::maxValue;

    float length = (float) RandomGenerator::next() / maxValue * 7.0f + 3.0f;
    countdown = (int) (length * sampleRate * 0.5f * 0.03125f);
    depth = (float) RandomGenerator::next() / maxValue * 0.5f + 0.5f;
    lfo.shape = TapeLfo::sine;

    if (wobble > 0.6f)
    {
        // At wobble 1, n is 4, so two in four segments become deep events; at 0.7, n is 10, so two
        // in ten do.
        const int n = 4 - (int) ((1.0f - wobble) / 0.4f * -8.0f);
        const int r = RandomGenerator::next() % n;

        if (r < 2)
        {
            length *= 0.125f;
            depth = 16.0f;
            lfo.settle = true;
            // A quarter of the half cycle at the full length is about one whole cycle at an eighth
            // of it, so the event runs its decay shape once.
            countdown = countdown / 4;
            lfo.phase = 0.0f;
            lfo.s1 = lfo.s2 = 0.0f;
            lfo.shape = r == 0 ? TapeLfo::risingDecay : TapeLfo::fallingDecay;
        }
    }

    lfo.increment = lfo.rate = 32.0f / (length * sampleRate);
    lfo.recalculate = true;
}

float TapeDriftGenerator::next() noexcept
{
    if (--countdown < 0)
        newSegment();

    return lfo.next() * driftAmount * depth;
}
