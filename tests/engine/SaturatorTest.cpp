/*
 * Tests a drive saturator that shapes each sample as atan(g·x) with g = 12·drive + 0.8 and no gain
 * afterwards, along with the fast arctangent it uses. After prepare, a new drive glides linearly
 * over 0.1 s, one step per sample; before prepare it applies at once. Out-of-range drives and NaN
 * are clamped to 0 to 1, and setting the drive and processing must not allocate.
 */
#include "engine/Saturator.h"
#include "engine/FastAtan.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (Saturator, ShapesWithAtanOfDrivenInputAndNoMakeUpGain)
{
    struct Case
    {
        float drive;
        float input;
    };

    // Ramp::jump sets the drive at once, so every sample of the constant block gets the same gain;
    // for drive 0.25 and input 0.1 that is atan(3.8 · 0.1) = atan(0.38).
    for (const auto c : {Case{0.0f, 0.5f}, Case{0.25f, 0.1f}, Case{1.0f, -0.3f}, Case{0.6f, 2.0f}})
    {
        Saturator saturator;
        saturator.setDrive (c.drive, Saturator::Ramp::jump);
        saturator.prepare (48000.0);

        juce::AudioBuffer<float> block (2, 32);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 32; ++i)
                block.setSample (ch, i, c.input);

        saturator.process (block, Saturator::Channels::stereo);

        const float expected = std::atan ((12.0f * c.drive + 0.8f) * c.input);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 32; ++i)
                EXPECT_NEAR (block.getSample (ch, i), expected, 1.0e-6f) << "drive " << c.drive;

        EXPECT_FLOAT_EQ (saturator.getLastDrive(), c.drive);
    }
}

TEST (Saturator, TheCurveStaysWithinTwoTenMillionthsOfAtan)
{
    float worst = 0.0f, worstAt = 0.0f;

    // Steps by a factor of 1.0001 from 1e-7 to 1e7, about 322,000 magnitudes, each tried with both
    // signs, keeping the worst absolute error and where it occurred.
    for (float x = 1.0e-7f; x < 1.0e7f; x *= 1.0001f)
    {
        for (const float v : {x, -x})
        {
            const auto error = std::abs (fastAtan (v) - std::atan (v));

            if (error > worst)
            {
                worst = error;
                worstAt = v;
            }
        }
    }

    EXPECT_LE (worst, 2.0e-7f) << "at " << worstAt;
    EXPECT_EQ (fastAtan (0.0f), 0.0f);
    // The ends of the curve must reach ±pi/2, and NaN must pass through.
    EXPECT_NEAR (fastAtan (std::numeric_limits<float>::infinity()), 1.5707964f, 1.0e-7f);
    EXPECT_NEAR (fastAtan (-std::numeric_limits<float>::infinity()), -1.5707964f, 1.0e-7f);
    EXPECT_TRUE (std::isnan (fastAtan (std::numeric_limits<float>::quiet_NaN())));
}

TEST (Saturator, DriveGlidesOverPointOneSecondOneStepPerSample)
{
    Saturator saturator;
    saturator.setDrive (0.0f, Saturator::Ramp::jump);
    saturator.prepare (48000.0);
    // Set after prepare, so this target is reached by the ramp rather than at once.
    saturator.setDrive (1.0f);

    // 4800 steps at 48 kHz: after 2400 samples the drive is half way.
    std::vector<float> left (2400, 0.01f);
    saturator.process (left.data(), nullptr, (int) left.size());
    EXPECT_NEAR (saturator.getLastDrive(), 0.5f, 1.0e-3f);
    // Halfway the gain is 12 · 0.5 + 0.8 = 6.8, so the last sample is near atan(0.068); the looser
    // tolerance covers the drive only being near 0.5.
    EXPECT_NEAR (left.back(), std::atan ((12.0f * 0.5f + 0.8f) * 0.01f), 1.0e-4f);

    saturator.process (left.data(), nullptr, (int) left.size());
    EXPECT_FLOAT_EQ (saturator.getLastDrive(), 1.0f);
}

TEST (Saturator, FirstChannelOnlyLeavesTheSecondChannelAndStillAdvancesTheDrive)
{
    Saturator saturator;
    saturator.setDrive (0.0f, Saturator::Ramp::jump);
    saturator.prepare (44100.0);
    saturator.setDrive (0.5f);

    juce::AudioBuffer<float> block (2, 32);
    block.clear();
    block.setSample (0, 0, 0.25f);
    block.setSample (1, 0, 0.25f);

    // firstOnly leaves channel 1 untouched, but the ramp still moves one step per frame. At 44.1
    // kHz the 0.1 s ramp has 4410 steps, so after 32 frames the drive is about 0.5 · 32 / 4410 ≈
    // 0.0036.
    saturator.process (block, Saturator::Channels::firstOnly);

    EXPECT_NE (block.getSample (0, 0), 0.25f);
    EXPECT_EQ (block.getSample (1, 0), 0.25f);
    EXPECT_GT (saturator.getLastDrive(), 0.0f); // 32 of the 4410 ramp steps taken
    EXPECT_LT (saturator.getLastDrive(), 0.01f);
}

TEST (Saturator, BeforePrepareANewDriveTakesEffectAtOnceAndOutOfRangeDrivesAreClamped)
{
    Saturator saturator;
    // A fresh saturator's target drive is 0.25.
    EXPECT_FLOAT_EQ (saturator.getTargetDrive(), 0.25f);

    saturator.setDrive (0.0f);
    float x = 1.0f;
    // With no prepare yet, the drive of 0 holds at once: the gain is 0.8, giving atan(0.8) for an
    // input of 1.
    saturator.process (&x, nullptr, 1);
    EXPECT_FLOAT_EQ (x, std::atan (0.8f));

    saturator.setDrive (7.0f);
    EXPECT_FLOAT_EQ (saturator.getTargetDrive(), 1.0f);
    // NaN clamps to the bottom of the range, 0, rather than passing through.
    saturator.setDrive (std::nanf (""));
    EXPECT_FLOAT_EQ (saturator.getTargetDrive(), 0.0f);
}

TEST (Saturator, NothingAllocatesOnTheAudioThread)
{
    Saturator saturator;
    saturator.prepare (48000.0);
    juce::AudioBuffer<float> block (2, 32);
    block.clear();

    // Counts allocations until the end of the scope; prepare and the buffer come before it, so
    // only setDrive, process and reset are measured.
    ScopedAllocationCounter counter;
    for (int b = 0; b < 100; ++b)
    {
        saturator.setDrive ((float) b / 100.0f);
        saturator.process (block, Saturator::Channels::stereo);
    }
    saturator.reset();
    EXPECT_EQ (counter.getCount(), 0u);
}
