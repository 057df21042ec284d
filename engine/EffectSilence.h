#pragma once

#include <algorithm>
#include <cmath>

/** The test by which the send effects skip silence: a block is silent when
    every sample is exactly zero; an effect's output counts as quiet below
    -120 dBFS. Pure functions, any thread. */
namespace EffectSilence
{
    constexpr float quietLevel = 1.0e-6f; // -120 dBFS

    inline bool isSilent (const float* left, const float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            if (left[i] != 0.0f || right[i] != 0.0f)
                return false;

        return true;
    }

    /** How long an effect has been quiet after a rendered block: the count
        grows while the input is silent and the output below quietLevel. */
    inline int nextQuietCount (int count, bool inputSilent, const float* left, const float* right, int numSamples) noexcept
    {
        if (!inputSilent)
            return 0;

        for (int i = 0; i < numSamples; ++i)
            if (!(std::abs (left[i]) < quietLevel && std::abs (right[i]) < quietLevel))
                return 0;

        return std::min (count + numSamples, 1 << 30);
    }
} // namespace EffectSilence
