/*
 * Checks PackScramble's byte transform and its stream wrapper by their observable behaviour.
 * Applying the transform twice must restore the input, and equal input bytes must come out
 * differently at different positions. Transforming pieces at their own offsets must give the same
 * bytes as transforming the whole block. A Stream over untransformed bytes must read, and seek, as
 * the transformed block.
 */
#include "library/PackScramble.h"

#include <gtest/gtest.h>

namespace
{
    // The same seed always yields the same bytes, so each test's data is reproducible.
    juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
    {
        juce::MemoryBlock block (size);
        juce::Random (seed).fillBitsRandomly (block.getData(), block.getSize());
        return block;
    }
} // namespace

TEST (PackScramble, IsItsOwnInverseAndDependsOnPosition)
{
    const auto original = randomBytes (10007, 1);
    auto data = original;

    PackScramble::apply (data);
    // Checking for a change first stops a transform that does nothing from passing the round-trip
    // check.
    EXPECT_NE (data, original);
    PackScramble::apply (data);
    EXPECT_EQ (data, original);

    // Equal bytes at different positions come out differently.
    juce::MemoryBlock zeros (64, true);
    PackScramble::apply (zeros);
    const auto* bytes = static_cast<const juce::uint8*> (zeros.getData());
    int distinct = 0;

    for (int i = 1; i < 64; ++i)
        distinct += bytes[i] != bytes[i - 1] ? 1 : 0;

    // There are 63 neighbouring pairs, and more than 50 of them must differ.
    EXPECT_GT (distinct, 50);
}

TEST (PackScramble, RangesTransformedAtTheirOffsetMatchTheWholeBlock)
{
    const auto original = randomBytes (5000, 2);
    auto whole = original;
    PackScramble::apply (whole);

    auto pieces = original;
    auto* data = static_cast<char*> (pieces.getData());

    // The pieces tile the block exactly: 0+3=3, 3+1000=1003, 1003+5=1008, and 1008+3992=5000. The
    // offset argument makes each piece transform as if it sat in the whole block.
    for (const auto& [start, length] : {std::pair{0, 3}, {3, 1000}, {1003, 5}, {1008, 3992}})
        PackScramble::apply (data + start, static_cast<size_t> (length), start);

    EXPECT_EQ (pieces, whole);
}

TEST (PackScramble, StreamReadsAndSeeksLikeTheBlockTransform)
{
    const auto original = randomBytes (3000, 3);
    auto expected = original;
    PackScramble::apply (expected);

    // With false, the MemoryInputStream refers to `original` without copying it, so `original`
    // must outlive the stream.
    PackScramble::Stream stream (std::make_unique<juce::MemoryInputStream> (original, false));
    EXPECT_EQ (stream.getTotalLength(), 3000);

    juce::MemoryBlock readBack;
    stream.readIntoMemoryBlock (readBack);
    EXPECT_EQ (readBack, expected);
    EXPECT_TRUE (stream.isExhausted());

    // Seeking back after the stream is exhausted must still work. Bytes 1234 to 1333 must match
    // the block transform, and the position must then be 1334.
    ASSERT_TRUE (stream.setPosition (1234));
    char chunk[100];
    ASSERT_EQ (stream.read (chunk, 100), 100);
    EXPECT_EQ (std::memcmp (chunk, static_cast<const char*> (expected.getData()) + 1234, 100), 0);
    EXPECT_EQ (stream.getPosition(), 1334);
}
