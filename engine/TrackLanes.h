#pragma once

#include "engine/Biquad.h"

#include <juce_dsp/juce_dsp.h>

#include <cstdint>

/**
    The four tracks side by side, one in each lane of a SIMD register, for the
    stages whose arithmetic is the same for every track. A Block holds one
    channel of a 32-sample block of each track, frame by frame (frame k, lane
    t). A lane without a track holds zeros and its results are dropped. Every
    lane computes, operation for operation, what the stage computes for its
    track alone, so running one track or four gives the same samples.

    The registers are 128 bits wide (SSE2, which every x86-64 has, or NEON).

    Thread contract: plain values and functions for the audio thread.
*/
namespace trackLanes
{
    using Vec = juce::dsp::SIMDRegister<float>;
    using Mask = Vec::vMaskType;

    constexpr int count = 4;
    constexpr int blockSize = 32;

    static_assert (Vec::size() == static_cast<size_t> (count), "the lanes are four single-precision values wide");

    struct alignas (16) Block
    {
        float frame[blockSize][count];
    };

    struct alignas (16) Values
    {
        float lane[count]{};

        Vec get() const noexcept { return Vec::fromRawArray (lane); }
        void set (Vec v) noexcept { v.copyToRawArray (lane); }
    };

    inline Vec load (const Block& block, int k) noexcept { return Vec::fromRawArray (block.frame[k]); }
    inline void store (Block& block, int k, Vec v) noexcept { v.copyToRawArray (block.frame[k]); }

    /** Lane t of block takes sources[t] (zeros where it is null). */
    inline void gather (Block& block, float* const* sources, int numSamples) noexcept
    {
        for (int t = 0; t < count; ++t)
        {
            if (const auto* source = sources[t])
                for (int k = 0; k < numSamples; ++k)
                    block.frame[k][t] = source[k];
            else
                for (int k = 0; k < numSamples; ++k)
                    block.frame[k][t] = 0.0f;
        }
    }

    /** destinations[t] takes lane t of block (nothing where it is null). */
    inline void scatter (const Block& block, float* const* destinations, int numSamples) noexcept
    {
        for (int t = 0; t < count; ++t)
            if (auto* destination = destinations[t])
                for (int k = 0; k < numSamples; ++k)
                    destination[k] = block.frame[k][t];
    }

    /** All bits set in the lanes where set[t] holds. */
    inline Mask maskOf (const bool (&set)[count]) noexcept
    {
        alignas (16) std::uint32_t bits[count];

        for (int t = 0; t < count; ++t)
            bits[t] = set[t] ? 0xffffffffu : 0u;

        return Mask::fromRawArray (bits);
    }

    /** a in the lanes of mask, b in the others. */
    inline Vec select (Mask mask, Vec a, Vec b) noexcept { return (a & mask) + (b & ~mask); }

    /** Biquad coefficients and state of four lanes (direct form I). */
    struct BiquadLanes
    {
        Vec b0, b1, b2, a1, a2;
        Vec x1, x2, y1, y2;

        Vec process (Vec x) noexcept
        {
            const auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }

        /** Takes the coefficients and state of filters[t] (zeros where it is null). */
        static BiquadLanes gather (const Biquad* const* filters) noexcept
        {
            Values v[9];

            for (int t = 0; t < count; ++t)
            {
                if (filters[t] == nullptr)
                    continue;

                const auto c = filters[t]->getCoefficients();
                const auto s = filters[t]->getState();
                const float all[9]{c.b0, c.b1, c.b2, c.a1, c.a2, s.x1, s.x2, s.y1, s.y2};

                for (int i = 0; i < 9; ++i)
                    v[i].lane[t] = all[i];
            }

            return {v[0].get(), v[1].get(), v[2].get(), v[3].get(), v[4].get(), v[5].get(), v[6].get(), v[7].get(), v[8].get()};
        }

        /** Hands the state of lane t back to filters[t] (where it is not null). */
        void scatterState (Biquad* const* filters) const noexcept
        {
            Values v[4];
            v[0].set (x1);
            v[1].set (x2);
            v[2].set (y1);
            v[3].set (y2);

            for (int t = 0; t < count; ++t)
                if (filters[t] != nullptr)
                    filters[t]->setState ({v[0].lane[t], v[1].lane[t], v[2].lane[t], v[3].lane[t]});
        }
    };
} // namespace trackLanes
