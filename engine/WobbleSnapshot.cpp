#include "WobbleSnapshot.h"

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

        for (int i = 0; i < n; ++i)
        {
            gainA += step;
            gainB += stepB;
            const float y = filter.processSample (left[i]) * gainA;
            left[i] = y;

            if (right != nullptr)
                right[i] = y;
        }

        return;
    }

    const float stepA = (targetA - gainA) / count;
    const float stepB = (targetB - gainB) / count;

    for (int i = 0; i < n; ++i)
    {
        gainA += stepA;
        left[i] = filterA.processSample (left[i]) * gainA;

        gainB += stepB;

        if (right != nullptr)
            right[i] = filterB.processSample (right[i]) * gainB;
    }
}

void WobbleSnapshot::reset() noexcept
{
    filterA.reset();
    filterB.reset();
    targetA = targetB = gainA = gainB = 1.0f;
}
