#pragma once

#include <atomic>
#include <cmath>

namespace levelMeterDetail
{
    constexpr int chunk = 32;
    constexpr double decay = 1.0 - 1.0 / 1024.0;

    /** values[i] = decay^(chunk - i): of n samples, sample i fades by
        decay^(n - 1 - i) before their end, the sum they start from by decay^n. */
    struct DecayPowers
    {
        float values[chunk + 1]{};

        constexpr DecayPowers()
        {
            double p = 1.0;

            for (int i = chunk; i >= 0; --i)
            {
                values[i] = static_cast<float> (p);
                p *= decay;
            }
        }
    };
} // namespace levelMeterDetail

/** A stereo level follower written on the audio thread and read by the
    editor's meters on the message thread.

    The running sums follow 1024 times the mean square of each channel (each
    sample adds its square to the sum less a 1024th of it); the rms fields
    take their square roots once per processed block. A reader may see a
    value one block old. The sums belong to the audio thread; the rms fields
    are what other threads read.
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
    static constexpr int chunk = levelMeterDetail::chunk;
    static constexpr levelMeterDetail::DecayPowers decayPowers{};

    /** sum - sum / 1024 + x^2 for every sample, written as the weighted sum
        it adds up to: no sample waits on the one before. */
    static float follow (const float* x, int numSamples, float sum) noexcept
    {
        for (int start = 0; start < numSamples; start += chunk)
        {
            const int n = numSamples - start < chunk ? numSamples - start : chunk;
            const float* weights = decayPowers.values + (chunk + 1 - n);
            const float* in = x + start;
            float parts[4]{};
            int i = 0;

            for (; i + 4 <= n; i += 4)
                for (int j = 0; j < 4; ++j)
                    parts[j] += weights[i + j] * (in[i + j] * in[i + j]);

            for (; i < n; ++i)
                parts[0] += weights[i] * (in[i] * in[i]);

            sum = decayPowers.values[chunk - n] * sum + ((parts[0] + parts[1]) + (parts[2] + parts[3]));
        }

        return sum;
    }
};
