/*
 * Runs a stereo filter whose cutoff moves with a tilt value, one block at a time. beginBlock
 * derives one coefficient set per block from the tilt and prepares a crossfade toward a target
 * amount, process runs processSample over each frame between it and endBlock, and flushDenormals
 * zeroes tiny state values in both channels.
 */
#include "TiltFilter.h"

#include "FastTan.h"

#include <cmath>

namespace
{
    void snap (float& value) noexcept
    {
        // The negated test also zeroes NaN, because every comparison with NaN is false.
        if (!(std::abs (value) >= 1.0e-15f))
            value = 0.0f;
    }
} // namespace

TiltFilter::TiltFilter()
{
    prepare (44100.0);
}

void TiltFilter::prepare (double sampleRate)
{
    // A rate of zero or below falls back to 44100.
    const float rate = sampleRate > 0.0 ? (float) sampleRate : 44100.0f;
    // Frequencies are stored as fractions of the rate, so prepare must match the running rate
    // before beginBlock.
    base440 = 440.0f / rate;
    span13000 = 13000.0f / rate;
    span5000 = 5000.0f / rate;
}

void TiltFilter::reset() noexcept
{
    leftState = {};
    rightState = {};
}

bool TiltFilter::beginBlock (float tilt, float activeThreshold, int numSamples) noexcept
{
    const float amount = std::abs (tilt);

    // A NaN tilt fails this test too; process then returns and leaves the buffers untouched.
    if (!(amount > activeThreshold) || numSamples <= 0)
        return false;

    tilt = juce::jlimit (-1.0f, 1.0f, tilt);
    lowPass = tilt < 0.0f;

    float f;
    if (lowPass)
    {
        const float t = tilt + 1.0f;
        // A tilt of -1 gives t = 0 and 440 Hz; -0.5 gives 0.125 × 13000 + 440 = 2065 Hz. On the
        // other side, a tilt of 1 gives 5440 Hz.
        f = t * t * t * span13000 + base440;
    }
    else
    {
        f = tilt * tilt * tilt * span5000 + base440;
    }

    g = fastTanPi (f);
    r2 = 1.0f;
    h = 1.0f / (g * g + g + 1.0f);

    float target;
    // The target is 0 below 0.05, rises linearly to reach 1 at 0.15 and stays there; for example,
    // an amount of 0.1 gives 0.5. The step reaches it over exactly numSamples samples.
    if (amount < 0.05f)
        target = 0.0f;
    else if (amount < 0.15f)
        target = (amount - 0.05f) / 0.1f;
    else
        target = 1.0f;

    crossfadeTarget = target;
    crossfadeStep = (target - crossfade) / (float) numSamples;
    return true;
}

void TiltFilter::process (float* left, float* right, int numSamples, float tilt, float activeThreshold) noexcept
{
    if (!beginBlock (tilt, activeThreshold, numSamples))
        return;

    for (int i = 0; i < numSamples; ++i)
        processSample (left[i], right[i]);

    endBlock();
}

void TiltFilter::flushDenormals() noexcept
{
    snap (leftState.s1);
    snap (leftState.s2);
    snap (rightState.s1);
    snap (rightState.s2);
}
