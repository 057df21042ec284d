#pragma once

#include <cstdint>
#include <limits>

/**
    The tape hiss's white noise: the 48-bit linear congruential sequence of
    juce::Random, drawn inline. For the same seed, nextFloat() gives exactly
    what juce::Random::nextFloat() gives (uniform in [0, 1), never 1), so a
    seed always renders the same hiss, without a library call per sample.

    Thread contract: a plain value, owned by one thread at a time (the audio
    thread once processing runs). Nothing allocates.
*/
class WhiteNoise
{
public:
    WhiteNoise() = default;
    explicit WhiteNoise (std::int64_t initialSeed) noexcept
        : seed (static_cast<std::uint64_t> (initialSeed))
    {
    }

    void setSeed (std::int64_t newSeed) noexcept { seed = static_cast<std::uint64_t> (newSeed); }
    std::int64_t getSeed() const noexcept { return static_cast<std::int64_t> (seed); }

    /** The next 32 bits of the sequence (juce::Random::nextInt()'s, unsigned). */
    std::uint32_t nextBits() noexcept
    {
        seed = (seed * 0x5deece66dULL + 11) & 0xffffffffffffULL;
        return static_cast<std::uint32_t> (seed >> 16);
    }

    /** Uniform in [0, 1): the 32 bits over 2^32, a value that rounds up to 1 kept just below. */
    float nextFloat() noexcept
    {
        // Dividing by 2^32 is exact, so the product by its inverse is the same number.
        const auto result = static_cast<float> (nextBits()) * (1.0f / 4294967296.0f);
        return result == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : result;
    }

private:
    std::uint64_t seed = 0;
};
