// The tape hiss draws its white noise inline; a seed must give exactly the
// numbers juce::Random gives, so that stored seeds render the same hiss.

#include "engine/WhiteNoise.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
    /** The seed whose next draw gives bits: the step run backwards (the multiplier is odd). */
    std::int64_t seedBefore (std::uint64_t bits)
    {
        constexpr std::uint64_t mask = 0xffffffffffffULL, multiplier = 0x5deece66dULL;
        std::uint64_t inverse = multiplier; // Newton's iteration doubles the correct low bits each step

        for (int i = 0; i < 6; ++i)
            inverse *= 2 - multiplier * inverse;

        return static_cast<std::int64_t> ((((bits << 16) - 11) * inverse) & mask);
    }
} // namespace

TEST (WhiteNoise, DrawsJuceRandomsSequenceForEverySeed)
{
    const struct
    {
        const char* name;
        std::int64_t seed;
    } cases[]{
        {"zero", 0},
        {"small", 12345},
        {"negative", -987654321},
        {"bits above the 48 the sequence keeps", static_cast<std::int64_t> (0x7edcba9876543210LL)},
        {"a draw of all ones, which rounds to 1 and is kept below it", seedBefore (0xffffffffULL)},
        {"a draw just under the rounding", seedBefore (0xffffff7fULL)},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Random reference (c.seed);
        WhiteNoise noise (c.seed);
        EXPECT_EQ (noise.getSeed(), reference.getSeed());

        for (int i = 0; i < 100000; ++i)
        {
            const auto expected = reference.nextFloat();
            const auto drawn = noise.nextFloat();
            ASSERT_EQ (drawn, expected) << "draw " << i;
            ASSERT_LT (drawn, 1.0f);
            ASSERT_EQ (noise.getSeed(), reference.getSeed()) << "draw " << i;
        }

        // A sequence taken up again from its seed goes on where it stood.
        WhiteNoise resumed;
        resumed.setSeed (noise.getSeed());
        EXPECT_EQ (resumed.nextFloat(), reference.nextFloat());
    }
}
