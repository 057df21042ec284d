#include "engine/BarReturnToZeroTrigger.h"

#include <gtest/gtest.h>

namespace
{
    constexpr double triggerRate = 48000.0;
    constexpr double bpm = 120.0;
    constexpr double quartersPerSample = bpm / (triggerRate * 60.0);

    juce::AudioPlayHead::PositionInfo playingAt (double ppq, bool withLastBar = true)
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (bpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature{4, 4});
        info.setPpqPosition (ppq);

        if (withLastBar)
            info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);

        return info;
    }

    void configure (BarReturnToZeroTrigger& trigger, int bars)
    {
        trigger.setSampleRate (triggerRate);
        trigger.setEnabled (true);
        trigger.setBars (bars);
    }

    // Plays the host from ppq 0 in blocks of blockSize; returns the absolute
    // sample positions at which the trigger fired.
    std::vector<long> runHost (BarReturnToZeroTrigger& trigger, int blockSize, long totalSamples, double startPpq = 0.0)
    {
        std::vector<long> fired;

        for (long start = 0; start < totalSamples; start += blockSize)
        {
            const double ppq = startPpq + (double) start * quartersPerSample;
            const int offset = trigger.process (playingAt (ppq), blockSize);

            if (offset >= 0)
                fired.push_back (start + offset);
        }

        return fired;
    }
} // namespace

TEST (BarReturnToZeroTrigger, FiresOnEveryNthBarLineForAnyHostBlockSize)
{
    const long samplesPerBar = (long) (4.0 / quartersPerSample); // 96000

    struct Case
    {
        int bars;
        int blockSize;
    };

    for (const auto c : {Case{4, 512}, Case{4, 1000}, Case{2, 4096}, Case{1, 17}, Case{1, 4096}})
    {
        BarReturnToZeroTrigger trigger;
        configure (trigger, c.bars);
        auto fired = runHost (trigger, c.blockSize, samplesPerBar * 9);

        // The last host block may reach the line of bar 9; look at bars 0 to 8.
        fired.erase (std::remove_if (fired.begin(), fired.end(), [&] (long f)
                                     { return f > samplesPerBar * 17 / 2; }),
                     fired.end());

        // Bar lines at 0, 1, 2, ... bars; the line at 0 counts as the first.
        std::vector<long> expected;

        for (long bar = c.bars - 1; bar < 9; bar += c.bars)
            expected.push_back (bar * samplesPerBar);

        ASSERT_EQ (fired.size(), expected.size()) << "bars " << c.bars << " block " << c.blockSize;

        for (size_t i = 0; i < fired.size(); ++i)
            EXPECT_NEAR ((double) fired[i], (double) expected[i], 1.0) << "bars " << c.bars << " block " << c.blockSize;
    }
}

TEST (BarReturnToZeroTrigger, BarLineInsideAHostBlockGivesItsOffset)
{
    BarReturnToZeroTrigger trigger;
    configure (trigger, 1);

    // A block that starts 300 samples before the bar line at ppq 8.
    const double ppq = 8.0 - 300.0 * quartersPerSample;
    const int offset = trigger.process (playingAt (ppq), 512);
    EXPECT_NEAR (offset, 300, 1);

    // The next block starts after the line: nothing more.
    EXPECT_EQ (trigger.process (playingAt (ppq + 512 * quartersPerSample), 512), -1);
}

TEST (BarReturnToZeroTrigger, ReturnsNothingWithoutTimelineOrWhenStoppedOrDisabled)
{
    BarReturnToZeroTrigger trigger;
    configure (trigger, 1);

    auto noTempo = playingAt (4.0);
    noTempo.setBpm ({});
    auto noSignature = playingAt (4.0);
    noSignature.setTimeSignature ({});
    auto noPpq = playingAt (4.0);
    noPpq.setPpqPosition ({});
    auto stopped = playingAt (4.0);
    stopped.setIsPlaying (false);

    for (const auto& info : {noTempo, noSignature, noPpq, stopped})
        EXPECT_EQ (trigger.process (info, 512), -1);

    trigger.setEnabled (false);
    EXPECT_EQ (trigger.process (playingAt (4.0), 512), -1);
}

TEST (BarReturnToZeroTrigger, WithoutLastBarStartCountsFromZero)
{
    BarReturnToZeroTrigger trigger;
    configure (trigger, 1);
    const double ppq = 12.0 - 100.0 * quartersPerSample;
    EXPECT_NEAR (trigger.process (playingAt (ppq, false), 256), 100, 1);
}

TEST (BarReturnToZeroTrigger, CountRestartsAfterATapeJump)
{
    const long samplesPerBar = (long) (4.0 / quartersPerSample);
    BarReturnToZeroTrigger trigger;
    configure (trigger, 4);
    const int blockSize = 480;

    // Play two and a quarter bars (lines at 0, 1 and 2 counted).
    long start = 0;

    for (; start < samplesPerBar * 9 / 4; start += blockSize)
        EXPECT_EQ (trigger.process (playingAt ((double) start * quartersPerSample), blockSize), -1);

    // The tape jumps: the nearest line (bar 2, behind) becomes the first of
    // the next four, so the return falls on bar 6 instead of bar 3.
    trigger.restartCount();
    std::vector<long> fired;

    for (; start < samplesPerBar * 8; start += blockSize)
    {
        const int offset = trigger.process (playingAt ((double) start * quartersPerSample), blockSize);

        if (offset >= 0)
            fired.push_back (start + offset);
    }

    ASSERT_EQ (fired.size(), 1u);
    EXPECT_NEAR ((double) fired[0], (double) (6 * samplesPerBar), 1.0);
}
