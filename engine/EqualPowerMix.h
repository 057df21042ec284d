#pragma once

#include <algorithm>
#include <cmath>

/** The equal-power wet/dry mix of the send effects: wet = sin, dry = cos of
    mix x pi/2, so the sum keeps its loudness across the range.

    Thread contract: plain data; set and applied on the thread that owns the
    effect (the setter is called from any thread in practice, like the other
    effect settings, and a reader may see a block-old value).
*/
struct EqualPowerMix
{
    float mix = 1.0f;
    float wetGain = 1.0f, dryGain = 0.0f;

    /** Clamps to 0..1 (NaN counts as 0) and derives both gains. */
    void set (float newMix) noexcept
    {
        mix = newMix >= 0.0f ? std::min (newMix, 1.0f) : 0.0f;
        const float angle = mix * 1.5707964f;
        wetGain = std::sin (angle);
        dryGain = std::cos (angle);
    }

    /** Writes wet x the processed signal + dry x the kept input into the processed one. */
    void apply (float* left, float* right, const float* dryLeft, const float* dryRight, int numSamples) const noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = wetGain * left[i] + dryGain * dryLeft[i];
            right[i] = wetGain * right[i] + dryGain * dryRight[i];
        }
    }
};
