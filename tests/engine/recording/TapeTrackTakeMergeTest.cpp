/*
 * Merges a recorded take into a `TapeTrack` with `mergeRecordedTake`. The track is given a
 * constant mono clip at `clipLevel`, and the renderer records constant `takeLevel` input. Because
 * the two levels differ in sign, a sample shows which source it came from. `at` reads the merged
 * audio back at a tape time, wrapping on a loop. The tests cover a take inside or before the clip,
 * takes at other speeds, a looped take that is cut at its largest gap, a full-loop tail, and an
 * empty take.
 */
#include "engine/TrackTestSupport.h"

#include "engine/recording/TapeRecorderRenderer.h"

#include <gtest/gtest.h>

using namespace trackTests;

namespace
{
    constexpr double mergeRate = 48000.0;
    // Opposite signs, so a sample between them can only be a crossfade.
    constexpr float clipLevel = 0.5f, takeLevel = -0.25f;

    /** A track playing a constant (clipLevel) mono sample over [start, end) of the tape. */
    void giveClip (TapeTrack& track, float start, float end)
    {
        // One second of clip is 48000 frames; 2 s to 8 s gives 288000.
        juce::AudioBuffer<float> sample (1, (int) ((end - start) * mergeRate));
        sample.clear();
        juce::FloatVectorOperations::fill (sample.getWritePointer (0), clipLevel, sample.getNumSamples());

        track.setLoadedSample (sample, mergeRate);
        // Waits, pumping the track, until it reports a nonzero sample length before the clip is
        // placed.
        ASSERT_TRUE (pumpUntil (track, [&]
                                { return track.getSampleLengthInSeconds() > 0.0f; }));

        // Places the clip on tape over [start, end), reading the sample from its beginning, with a
        // source loop that spans the whole sample.
        track.setStart (start);
        track.setEnd (end);
        track.setOffset (start);
        track.setSourceLoopStart (0.0f);
        track.setSourceLoopEnd (end - start);
    }

    /** Records seconds of constant takeLevel input at speed from position (seconds), on a loop when given. */
    void recordTake (TapeRecorderRenderer& renderer, double position, double seconds, double speed = 1.0, double loop = 0.0)
    {
        ASSERT_TRUE (renderer.start (mergeRate, 2));

        if (loop > 0.0)
            renderer.setLoopLength (loop);

        juce::AudioBuffer<float> block (2, TapeTrack::blockSize);
        juce::FloatVectorOperations::fill (block.getWritePointer (0), takeLevel, TapeTrack::blockSize);
        juce::FloatVectorOperations::fill (block.getWritePointer (1), takeLevel, TapeTrack::blockSize);

        // The block count is rounded up, so the take may run slightly past `seconds`.
        for (int b = 0; b < (int) std::ceil (seconds * mergeRate / TapeTrack::blockSize); ++b)
        {
            // Far faster than real time: each block waits for the writer
            // thread to make room, as an offline render does.
            renderer.write (block, speed, position, true, TapeRecorderRenderer::WriterWait::untilWritten);
            position += speed * TapeTrack::blockSize / mergeRate;

            if (loop > 0.0)
                position = std::fmod (position + loop, loop);
        }

        renderer.stop();
    }

    float at (const TapeTrack::MergedTake& take, double tapeSeconds, double loop = 0.0)
    {
        // With a loop, a time before the take's start wraps: start 8 and time 2 give −6 + 10 = 4
        // s, which is frame 192000.
        auto relative = tapeSeconds - take.startSeconds;

        if (loop > 0.0 && relative < 0.0)
            relative += loop;

        return take.audio->getSample (0, (int) std::llround (relative * mergeRate));
    }
} // namespace

TEST (TapeTrackTakeMerge, LinearTakeInsideTheClipIsLaidOverIt)
{
    TapeTrack track (1);
    giveClip (track, 2.0f, 8.0f);
    TapeRecorderRenderer renderer;
    recordTake (renderer, 5.0, 1.0);

    // The clip covers 2 s to 8 s and the take 5 s to 6 s; the merge keeps the clip's span, with
    // the take over its part.
    const auto take = track.mergeRecordedTake (renderer, {});
    ASSERT_TRUE (take.has_value());
    EXPECT_FLOAT_EQ (take->startSeconds, 2.0f);
    EXPECT_FLOAT_EQ (take->endSeconds, 8.0f);
    EXPECT_EQ (take->audio->getNumChannels(), 2); // a mono clip, a stereo input
    EXPECT_FLOAT_EQ (at (*take, 3.0), clipLevel);
    EXPECT_FLOAT_EQ (at (*take, 5.5), takeLevel);
    EXPECT_FLOAT_EQ (at (*take, 7.0), clipLevel);

    // 5 ms crossfades at both ends of the take.
    const auto fadeIn = at (*take, 5.0 + 0.0025);
    EXPECT_LT (fadeIn, clipLevel);
    EXPECT_GT (fadeIn, takeLevel);
}

TEST (TapeTrackTakeMerge, LinearTakeBeforeTheClipExtendsIt)
{
    TapeTrack track (1);
    giveClip (track, 2.0f, 8.0f);
    TapeRecorderRenderer renderer;
    recordTake (renderer, 1.0, 2.0);

    // The take over 1 s to 3 s starts before the clip, so the merge starts at 1 s, and the take
    // wins over the clip up to 3 s.
    const auto take = track.mergeRecordedTake (renderer, {});
    ASSERT_TRUE (take.has_value());
    EXPECT_FLOAT_EQ (take->startSeconds, 1.0f);
    EXPECT_FLOAT_EQ (take->endSeconds, 8.0f);
    EXPECT_FLOAT_EQ (at (*take, 1.5), takeLevel);
    EXPECT_FLOAT_EQ (at (*take, 2.5), takeLevel);
    EXPECT_FLOAT_EQ (at (*take, 5.0), clipLevel);
}

TEST (TapeTrackTakeMerge, LinearTakeAtHalfAndDoubleSpeedCoversItsTapeSpan)
{
    for (const auto speed : {0.5, 2.0})
    {
        TapeTrack track (1);
        TapeRecorderRenderer renderer;
        recordTake (renderer, 1.0, 1.0, speed);

        const auto take = track.mergeRecordedTake (renderer, {});
        ASSERT_TRUE (take.has_value());
        // One second of input at speed 0.5 covers 0.5 s of tape, and at speed 2 it covers 2 s.
        EXPECT_NEAR (take->endSeconds - take->startSeconds, speed, 0.002) << speed;
        EXPECT_NEAR (take->startSeconds, 1.0, 0.001);
    }
}

TEST (TapeTrackTakeMerge, LoopedTakeKeepsTheCoveredPartAfterTheLargestGap)
{
    // A 10 s loop with a clip from 1 s to 3 s and a take over 8 s to 10 s:
    // the gap from 3 s to 8 s is cut away.
    TapeTrack track (1);
    giveClip (track, 1.0f, 3.0f);
    TapeRecorderRenderer renderer;
    recordTake (renderer, 8.0, 2.0, 1.0, 10.0);

    // Covered spans are the clip (1 s to 3 s) and the take (8 s to 10 s). The gaps are 3 s to 8 s
    // (5 s) and 0 s to 1 s (1 s). Cutting the larger gap leaves 8 s round to 3 s, 5 s in all.
    const auto take = track.mergeRecordedTake (renderer, {});
    ASSERT_TRUE (take.has_value());
    EXPECT_NEAR (take->startSeconds, 8.0f, 1.0e-4f);
    EXPECT_NEAR (take->endSeconds - take->startSeconds, 5.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (at (*take, 9.0, 10.0), takeLevel);
    EXPECT_FLOAT_EQ (at (*take, 2.0, 10.0), clipLevel);
    EXPECT_FLOAT_EQ (at (*take, 0.5, 10.0), 0.0f); // the uncovered second between them
}

TEST (TapeTrackTakeMerge, TakeCoveringTheWholeLoopGainsAFiveMillisecondTail)
{
    TapeTrack track (1);
    TapeRecorderRenderer renderer;
    recordTake (renderer, 0.25, 1.1, 1.0, 1.0);

    const auto take = track.mergeRecordedTake (renderer, {});
    ASSERT_TRUE (take.has_value());
    // 1.1 s on a 1 s loop covers it all: 48000 frames plus 0.005 × 48000 = 240, giving 48240.
    EXPECT_EQ (take->audio->getNumSamples(), (int) mergeRate + (int) std::llround (mergeRate * 0.005));
}

TEST (TapeTrackTakeMerge, EmptyTakeOnAnEmptyTrackGivesNoAudio)
{
    TapeTrack track (1);
    TapeRecorderRenderer renderer;
    ASSERT_TRUE (renderer.start (mergeRate, 2));
    renderer.stop();

    // A start and stop with no writes still yields a merged take, holding zero samples.
    const auto take = track.mergeRecordedTake (renderer, {});
    ASSERT_TRUE (take.has_value());
    EXPECT_EQ (take->audio->getNumSamples(), 0);
}
