/*
 * Checks WobbleSnapshot::apply on single blocks. Gains A and B ramp linearly from their current
 * value to targetA and targetB across one block. The reached value is stored in gainA and gainB
 * and carries into the next block. The mono modes put the processed left channel on both outputs.
 * filterA shapes only channel 0, so channel 1 stays flat.
 */
#include "engine/WobbleSnapshot.h"

#include <gtest/gtest.h>

namespace
{
    juce::AudioBuffer<float> makeBlock (float left, float right)
    {
        // Four channels with only the first two filled, so the extra channels stay at zero.
        juce::AudioBuffer<float> block (4, 32);
        block.clear();

        for (int i = 0; i < 32; ++i)
        {
            block.setSample (0, i, left);
            block.setSample (1, i, right);
        }

        return block;
    }
} // namespace

TEST (WobbleSnapshot, FreshSnapshotPassesTheBlockUnchanged)
{
    WobbleSnapshot snapshot;
    auto block = makeBlock (0.5f, -0.25f);
    snapshot.apply (block);

    for (int i = 0; i < 32; ++i)
    {
        EXPECT_NEAR (block.getSample (0, i), 0.5f, 1.0e-6f);
        EXPECT_NEAR (block.getSample (1, i), -0.25f, 1.0e-6f);
    }

    // apply must not leave the buffer marked as cleared, even at unity gain.
    EXPECT_FALSE (block.hasBeenCleared());
}

TEST (WobbleSnapshot, StereoGainsRampAcrossTheBlockAndCarryOver)
{
    WobbleSnapshot snapshot;
    snapshot.targetA = 0.0f;
    snapshot.targetB = 0.5f;

    auto block = makeBlock (1.0f, 1.0f);
    snapshot.apply (block);

    // Linear ramp from the previous gain (1) to the target over 32 samples.
    EXPECT_NEAR (block.getSample (0, 0), 1.0f - 1.0f / 32.0f, 1.0e-5f);
    // Sample i gets 1 - (i + 1)/32, reaching the target exactly on the last sample; sample 15 is 1
    // - 16/32 = 0.5.
    EXPECT_NEAR (block.getSample (0, 15), 1.0f - 16.0f / 32.0f, 1.0e-5f);
    EXPECT_NEAR (block.getSample (0, 31), 0.0f, 1.0e-5f);
    // The right channel ramps from 1 to 0.5 in the same way.
    EXPECT_NEAR (block.getSample (1, 31), 0.5f, 1.0e-5f);
    EXPECT_NEAR (snapshot.gainA, 0.0f, 1.0e-5f);
    EXPECT_NEAR (snapshot.gainB, 0.5f, 1.0e-5f);

    // Same targets next block: the gains stay put.
    auto next = makeBlock (1.0f, 1.0f);
    snapshot.apply (next);
    // The gains are already at their targets, so even the first sample is exactly the target.
    EXPECT_NEAR (next.getSample (0, 0), 0.0f, 1.0e-5f);
    EXPECT_NEAR (next.getSample (1, 0), 0.5f, 1.0e-5f);
}

TEST (WobbleSnapshot, MonoModesCarryTheFilteredLeftOnBothChannels)
{
    struct Case
    {
        int mode;
        float expected; // steady gain applied to the left input
    };

    for (const auto c : {Case{WobbleSnapshot::monoThroughA, 0.25f}, Case{WobbleSnapshot::monoThroughB, 0.75f}})
    {
        WobbleSnapshot snapshot;
        snapshot.mode = c.mode;
        snapshot.targetA = 0.25f;
        snapshot.targetB = 0.75f;

        auto first = makeBlock (1.0f, -1.0f);
        snapshot.apply (first);
        auto second = makeBlock (1.0f, -1.0f);
        // The first block is spent ramping away from the starting gain of 1; the second shows the
        // steady gain.
        snapshot.apply (second);

        for (int i = 0; i < 32; ++i)
        {
            EXPECT_NEAR (second.getSample (0, i), c.expected, 1.0e-5f) << "mode " << c.mode;
            // Compared exactly: the right output is a copy of the left, not a separately processed
            // signal.
            EXPECT_EQ (second.getSample (1, i), second.getSample (0, i)) << "right input is discarded";
        }

        // Gain B still ramps in mono mode although it is not applied.
        EXPECT_NEAR (snapshot.gainB, 0.75f, 1.0e-5f);
    }
}

TEST (WobbleSnapshot, ShelfSettingsDipTheTreble)
{
    WobbleSnapshot snapshot;
    // A high shelf of -20 dB above 8560 Hz at 48 kHz on filter A only.
    snapshot.filterA.setup (Biquad::highShelf, -20.0f, 8560.0f, 48000.0f, 1.0f);

    // Alternating samples: energy at Nyquist, well inside the shelf.
    double inSum = 0.0, outSum = 0.0;

    // 20 blocks of 32 samples; the first 10 are skipped so the filter's start-up transient is not
    // measured.
    for (int b = 0; b < 20; ++b)
    {
        juce::AudioBuffer<float> block (2, 32);

        for (int i = 0; i < 32; ++i)
        {
            // Alternating ±0.5 puts all energy at 24 kHz, well above the shelf frequency.
            block.setSample (0, i, (i % 2) ? 0.5f : -0.5f);
            block.setSample (1, i, (i % 2) ? 0.5f : -0.5f);
        }

        snapshot.apply (block);

        if (b >= 10)
        {
            for (int i = 0; i < 32; ++i)
            {
                // Each input sample contributes 0.5² = 0.25 to the power sum.
                inSum += 0.25;
                outSum += (double) block.getSample (0, i) * block.getSample (0, i);
                EXPECT_NEAR (std::abs (block.getSample (1, i)), 0.5f, 1.0e-5f) << "B stays flat";
            }
        }
    }

    // An output amplitude of 0.05 gives 0.0025 / 0.25 = 0.01, which is -20 dB; the tolerance is
    // half a decibel.
    EXPECT_NEAR (10.0 * std::log10 (outSum / inSum), -20.0, 0.5);
}
