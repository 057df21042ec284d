#include "WobbleSnapshot.h"

#include <algorithm>

namespace
{
    // The gain ramps step once per sample, in the order apply has always
    // stepped them, so that the running gains stay the same to the bit.
    float rampGain (float* samples, int numSamples, float gain, float step) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            gain += step;
            samples[i] *= gain;
        }

        return gain;
    }

    float advance (int numSamples, float gain, float step) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            gain += step;

        return gain;
    }
} // namespace

void WobbleSnapshot::apply (juce::AudioBuffer<float>& block) noexcept
{
    const int n = block.getNumSamples();
    const int channels = block.getNumChannels();

    if (n <= 0 || channels <= 0)
        return;

    block.setNotClear();

    float* left = block.getWritePointer (0);
    float* right = channels > 1 ? block.getWritePointer (1) : nullptr;
    const float count = (float) n;

    if (mode == monoThroughA || mode == monoThroughB)
    {
        Biquad& filter = mode == monoThroughA ? filterA : filterB;
        const float target = mode == monoThroughA ? targetA : targetB;
        const float step = (target - gainA) / count;
        const float stepB = (targetB - gainB) / count;

        filter.processBlock (left, n);
        gainA = rampGain (left, n, gainA, step);
        gainB = advance (n, gainB, stepB);

        if (right != nullptr)
            std::copy (left, left + n, right);

        return;
    }

    const float stepA = (targetA - gainA) / count;
    const float stepB = (targetB - gainB) / count;

    if (right == nullptr)
    {
        filterA.processBlock (left, n);
        gainA = rampGain (left, n, gainA, stepA);
        gainB = advance (n, gainB, stepB);
        return;
    }

    // Both channels side by side, the filters and gains in locals.
    Biquad a = filterA, b = filterB;
    float ga = gainA, gb = gainB;

    for (int i = 0; i < n; ++i)
    {
        ga += stepA;
        left[i] = a.processSample (left[i]) * ga;
        gb += stepB;
        right[i] = b.processSample (right[i]) * gb;
    }

    filterA = a;
    filterB = b;
    gainA = ga;
    gainB = gb;
}

void WobbleSnapshot::advanceGains (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    const float count = (float) numSamples;
    const bool mono = mode == monoThroughA || mode == monoThroughB;
    const float stepA = ((mono && mode == monoThroughB ? targetB : targetA) - gainA) / count;
    const float stepB = (targetB - gainB) / count;

    // Gains at their targets stay there (adding zero changes no bit).
    if (stepA == 0.0f && stepB == 0.0f)
        return;

    // Both gains in one loop: two chains of additions side by side.
    float a = gainA, b = gainB;

    for (int i = 0; i < numSamples; ++i)
    {
        a += stepA;
        b += stepB;
    }

    gainA = a;
    gainB = b;
}

void WobbleSnapshot::reset() noexcept
{
    filterA.reset();
    filterB.reset();
    targetA = targetB = gainA = gainB = 1.0f;
}
