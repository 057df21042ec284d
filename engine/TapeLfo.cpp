/*
 * Steps one oscillator per call. Both outputs are read from the phase before it advances, the
 * second a quarter cycle further on. With smoothing on, both pass through a one-pole low-pass
 * whose coefficients are rebuilt only while recalculate is set. settle is cleared at the end of
 * every call, so only the first call after it is set pre-charges the filter.
 */
#include "TapeLfo.h"

#include "RandomGenerator.h"

#include <cmath>

namespace
{
    float sineApproximation (float p) noexcept
    {
        // A parabolic sine over one cycle, p = 0 and 1 at the zero crossing going
        // up; the slightly enlarged half cycle keeps the ends a touch past zero.
        const float x = 2.0f * p * 3.1459f - 3.1459f;
        const double xd = x;
        double t = 1.2714962287211664 * xd - std::abs (xd) * (0.4041756782123663 * xd);
        t = t + (std::abs (t) * t - t) * 0.225;
        // The negation makes the first half cycle positive: p = 0.25 gives x of about -pi/2 and an
        // output near 1.
        return (float) -t;
    }

    float decay (float p) noexcept
    {
        // Gives -1 at p = 0 and about 0 at p = 1.
        return 0.0009872102f - 1.000987f * std::exp (-6.921614f * p);
    }

    float wrap (float p) noexcept
    {
        // Fractional part, so negative sums also land in [0, 1).
        return p - std::floor (p);
    }
} // namespace

float TapeLfo::randomBipolar() noexcept
{
    return (float) ((double) RandomGenerator::next() * 2.0 / 32768.0 - 1.0);
}

float TapeLfo::next() noexcept
{
    if (recalculate)
    {
        const float a = 1.0f - smoothing;
        // Smoothing 1 gives k = 2 * rate, and smoothing 0.5 gives 8.25 * rate, so the filter's g
        // scales with the oscillator rate.
        const float k = (a * a * a * a * 100.0f + 2.0f) * rate;
        const float g = (11.583945f * k * k + 3.1415927f) * k;
        g1 = g2 = g;
        h1 = h2 = 1.0f / (1.0f + g);
        recalculate = false;
    }

    const float p = wrap (phase + phaseOffset);
    const float q = wrap (p + 0.25f);
    float y = 0.0f;
    float z = 0.0f;

    switch (shape)
    {
        case randomHold:
            // True only in the block where the phase has just wrapped, so both drawn values hold
            // for a whole cycle.
            if (p < increment)
            {
                heldA = randomBipolar();
                heldB = randomBipolar();
            }

            y = heldA;
            z = heldB;
            break;
        case square:
            y = p > 0.5f ? -1.0f : 1.0f;
            z = q > 0.5f ? -1.0f : 1.0f;
            break;
        case saw:
            y = 1.0f - 2.0f * p;
            z = 1.0f - 2.0f * q;
            break;
        case triangle:
            y = p > 0.5f ? 3.0f - 4.0f * p : 4.0f * p - 1.0f;
            z = q > 0.5f ? 3.0f - 4.0f * q : 4.0f * q - 1.0f;
            break;
        case sine:
            y = sineApproximation (p);
            z = sineApproximation (q);
            break;
        case fallingDecay:
            y = decay (p);
            break;
        case risingDecay:
            y = decay (1.0f - p);
            break;
        default:
            break;
    }

    phase = wrap (phase + increment);

    if (smoothing > 0.0f)
    {
        if (settle)
        {
            float d1 = 1.0f, d2 = 1.0f;

            // Feeds the same input repeatedly until both outputs are within 0.01 of it, or for 64
            // passes. The filter then starts at the current value instead of gliding from its old
            // state.
            for (int i = 0; i < 64 && (std::abs (d1) > 0.01f || std::abs (d2) > 0.01f); ++i)
            {
                const float o1 = (g1 * y + s1) * h1;
                d1 = y - o1;
                s1 = g1 * d1 + o1;

                const float o2 = (g2 * z + s2) * h2;
                d2 = z - o2;
                s2 = g2 * d2 + o2;
            }
        }

        const float o1 = (g1 * y + s1) * h1;
        s1 = (y - o1) * g1 + o1;
        y = o1;

        const float o2 = (g2 * z + s2) * h2;
        s2 = (z - o2) * g2 + o2;
        z = o2;
    }

    secondOutput = z;
    settle = false;
    return y;
}
