#pragma once

#include <atomic>
#include <cmath>

/** A stereo level follower written on the audio thread and read by the
    editor's meters on the message thread.

    The running sums follow 1024 times the mean square of each channel, sample
    by sample; the rms fields take their square roots once per processed
    block. A reader may see a value one block old. The sums belong to the
    audio thread; the rms fields are what other threads read.
*/
struct LevelMeter
{
    std::atomic<float> rmsLeft{0.0f}, rmsRight{0.0f};
    float sumLeft = 0.0f, sumRight = 0.0f;

    void process (const float* left, const float* right, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;

        sumLeft = follow (left, numSamples, sumLeft);
        sumRight = follow (right, numSamples, sumRight);
        rmsLeft.store (std::sqrt (sumLeft * (1.0f / 1024.0f)), std::memory_order_relaxed);
        rmsRight.store (std::sqrt (sumRight * (1.0f / 1024.0f)), std::memory_order_relaxed);
    }

    /** True when the meter shows nothing and silence keeps it there. */
    bool isSilent() const noexcept
    {
        return sumLeft == 0.0f && sumRight == 0.0f && rmsLeft.load (std::memory_order_relaxed) == 0.0f && rmsRight.load (std::memory_order_relaxed) == 0.0f;
    }

    void reset() noexcept
    {
        sumLeft = sumRight = 0.0f;
        rmsLeft.store (0.0f, std::memory_order_relaxed);
        rmsRight.store (0.0f, std::memory_order_relaxed);
    }

private:
    static float follow (const float* x, int numSamples, float sum) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            sum = sum - sum * (1.0f / 1024.0f) + x[i] * x[i];

        return sum;
    }
};
