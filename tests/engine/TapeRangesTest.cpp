/*
 * Checks the tape-range helpers and the crossfading copy through worked cases. Ranges are frame
 * spans found by scaling tape time by a rate and wrapping at the loop length. They are then sorted
 * and joined. The copy cuts ranges to the buffers and ramps their edges.
 */
#include "engine/TapeRanges.h"

#include <gtest/gtest.h>

TEST (TapeRanges, WindowsOnTheLoop)
{
    TapeRangeList ranges;
    // The window 9.5 to 10.5 crosses the 10-unit loop end, so at 100 frames per unit it splits
    // into 950..1000 and the wrapped 0..50.
    computeTapeRanges (ranges, 9.5f, 10.5f, 10.0f, 100.0);
    EXPECT_EQ (ranges, (TapeRangeList{{950, 1000}, {0, 50}}));

    // A 10-unit window is as long as the whole loop, so the result is the single full span
    // 0..1000.
    computeTapeRanges (ranges, 2.0f, 12.0f, 10.0f, 100.0);
    EXPECT_EQ (ranges, (TapeRangeList{{0, 1000}}));

    computeTapeRanges (ranges, 3.0f, 3.0f, 10.0f, 100.0);
    EXPECT_TRUE (ranges.empty());

    // Unsorted input comes back sorted, with the touching spans 0..10 and 10..20 joined.
    TapeRangeList merged{{30, 40}, {10, 20}, {0, 10}};
    mergeTapeRanges (merged);
    EXPECT_EQ (merged, (TapeRangeList{{0, 20}, {30, 40}}));

    // The window 1..2 gives 100..200, which overlaps the given 150..300 and joins it into
    // 100..300.
    EXPECT_EQ (collectTapeRanges (1.0f, 2.0f, 10.0f, 100.0, {{{150, 300}}}), (TapeRangeList{{100, 300}}));
}

TEST (TapeRanges, CopyWithCrossfades)
{
    juce::AudioBuffer<float> dest (1, 100), source (1, 100);
    dest.clear();

    for (int i = 0; i < 100; ++i)
        source.setSample (0, i, 1.0f);

    // With a 10-sample fade in, sample i of the ramp is (i + 1) / 10, so sample 0 is 0.1 and
    // sample 9 reaches 1.0.
    copyRangeWithCrossfades (dest, source, {0, 100}, 10, true, true);
    EXPECT_FLOAT_EQ (dest.getSample (0, 0), 0.1f);
    EXPECT_FLOAT_EQ (dest.getSample (0, 9), 1.0f);
    EXPECT_FLOAT_EQ (dest.getSample (0, 50), 1.0f);
    // The fade out covers the last 10 samples, falling from 0.9 at sample 90 to 0.0 at sample 99.
    EXPECT_FLOAT_EQ (dest.getSample (0, 90), 0.9f);
    EXPECT_FLOAT_EQ (dest.getSample (0, 99), 0.0f);

    // Ranges reaching outside the buffers are cut to them.
    copyRangeWithCrossfades (dest, source, {-20, 500}, 0, false, false);
    EXPECT_FLOAT_EQ (dest.getSample (0, 99), 1.0f);
}
