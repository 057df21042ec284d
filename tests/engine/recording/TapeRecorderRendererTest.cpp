/*
 * Drives `TapeRecorderRenderer` the way a transport would. It is started with a rate and channel
 * count, fed blocks with a speed and tape position, and optionally given a loop length or jump
 * markers. It is then stopped before its speed segments or linear take are read. The tests check
 * when segments split, that writes allocate nothing and stop at a fixed segment count, and that
 * the temporary file plays back at its tape position and is removed with the renderer.
 * `TapeSegmentTracker` is checked for how it pools blocks into points and numbers its stretches.
 */
#include "engine/recording/TapeRecorderRenderer.h"
#include "engine/recording/TapeSegmentTracker.h"
#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
    constexpr double rendererRate = 48000.0;
    constexpr int blockSize = 32;

    // Left holds `value` and right holds its negative, so a take rendered from these blocks is
    // constant on each channel.
    juce::AudioBuffer<float> block (float value = 0.25f)
    {
        juce::AudioBuffer<float> b (2, blockSize);
        b.clear();

        for (int i = 0; i < blockSize; ++i)
        {
            b.setSample (0, i, value);
            b.setSample (1, i, -value);
        }

        return b;
    }

    /** Writes blocks as a tape at speed would pass them, from position (seconds); returns the position after.
        Offline: far faster than real time, so the capture waits for its writer. */
    double writeBlocks (TapeRecorderRenderer& renderer, int blocks, double speed, double position, double loopSeconds = 0.0)
    {
        const auto b = block();

        for (int i = 0; i < blocks; ++i)
        {
            renderer.write (b, speed, position, true, TapeRecorderRenderer::WriterWait::untilWritten);
            // One block advances the tape by speed × 32 / 48000 s, about 0.000667 s at speed 1.
            position += speed * blockSize / rendererRate;

            // Adding the loop length before `fmod` keeps a position that went slightly negative
            // inside [0, loop).
            if (loopSeconds > 0.0)
                position = std::fmod (position + loopSeconds, loopSeconds);
        }

        return position;
    }
} // namespace

TEST (TapeRecorderRenderer, SpeedSegmentsContinueOnlyWhileTheTapeRunsOn)
{
    struct Case
    {
        const char* name;
        std::function<void (TapeRecorderRenderer&)> record;
        size_t segments;
    };

    // 1.000005 stays within the 0.00001 tolerance, but 1.001 does not. A step of 0.01 s (480
    // frames) breaks continuity. 46000 blocks × 32 = 1472000 frames, about 30.7 s, which passes
    // the 30 s limit once.
    const Case cases[] = {
        {"steady speed", [] (auto& r)
         { writeBlocks (r, 100, 1.0, 1.0); },
         1},
        {"speed change within 0.00001", [] (auto& r)
         { writeBlocks (r, 10, 1.000005, writeBlocks (r, 10, 1.0, 1.0)); },
         1},
        {"larger speed change", [] (auto& r)
         { writeBlocks (r, 10, 1.001, writeBlocks (r, 10, 1.0, 1.0)); },
         2},
        {"direction change", [] (auto& r)
         { writeBlocks (r, 10, -1.0, writeBlocks (r, 10, 1.0, 1.0)); },
         2},
        {"position that does not continue", [] (auto& r)
         { writeBlocks (r, 10, 1.0, writeBlocks (r, 10, 1.0, 1.0) + 0.01); },
         2},
        {"standing tape", [] (auto& r)
         { writeBlocks (r, 10, 0.0, 2.0); },
         1},
        {"more than 30 s of input", [] (auto& r)
         { writeBlocks (r, 46000, 1.0, 0.0); },
         2},
        {"far along the tape in single precision", [] (auto& r)
         {
             // The transport's position is a float: 800 s in, it moves in
             // steps of 1/16384 s.
             double p = 800.0;
             const auto b = block();

             for (int i = 0; i < 2000; ++i)
             {
                 // Positions are rounded to float and accumulated in float, so each block lands on
                 // the nearest 1/16384 s step. That is about 10.9 steps per block, with its own
                 // rounding, yet the run must still read as continuous.
                 r.write (b, 1.0, (double) (float) p, true, TapeRecorderRenderer::WriterWait::untilWritten);
                 p = (double) ((float) p + (float) (blockSize / rendererRate));
             }
         },
         1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh renderer for each case; segments are read only after `stop`.
        TapeRecorderRenderer renderer;
        ASSERT_TRUE (renderer.start (rendererRate, 2));
        c.record (renderer);
        renderer.stop();
        EXPECT_EQ (renderer.getSpeedSegments().size(), c.segments);
    }
}

TEST (TapeRecorderRenderer, LoopEndContinuesTheSegmentAndSpanLimitFollowsShortLoops)
{
    TapeRecorderRenderer renderer;
    ASSERT_TRUE (renderer.start (rendererRate, 2));
    renderer.setLoopLength (1.0);

    // 1.5 s of input across the end of a 1 s loop: the span limit is the loop.
    writeBlocks (renderer, (int) (1.5 * rendererRate / blockSize), 1.0, 0.5, 1.0);
    renderer.stop();

    const auto segments = renderer.getSpeedSegments();
    ASSERT_EQ (segments.size(), 2u);
    // The first segment starts at tape frame 24000 and may span no more than the 48000-frame loop.
    EXPECT_LE (segments[0].inputFrames, (int) rendererRate);
    EXPECT_EQ (segments[0].tapeStart, (int) (0.5 * rendererRate));
}

TEST (TapeRecorderRenderer, JumpMarkerStartsANewSegment)
{
    TapeRecorderRenderer renderer;
    ASSERT_TRUE (renderer.start (rendererRate, 2));
    writeBlocks (renderer, 10, 1.0, 1.0);
    renderer.markJump (5.0);
    writeBlocks (renderer, 10, 1.0, 5.0);
    renderer.stop();

    const auto segments = renderer.getSpeedSegments();
    // The segments are the first run, the jump marker, then the run after the jump; both of the
    // last two sit at tape frame 240000.
    ASSERT_EQ (segments.size(), 3u);
    EXPECT_EQ (segments[1].jump, 1);
    EXPECT_EQ (segments[1].tapeStart, (int) (5.0 * rendererRate));
    EXPECT_EQ (segments[2].tapeStart, (int) (5.0 * rendererRate));
}

TEST (TapeRecorderRenderer, WritingAllocatesNothingAndAFullPassRefusesMore)
{
    TapeRecorderRenderer renderer;
    ASSERT_TRUE (renderer.start (rendererRate, 2));
    const auto b = block();
    std::size_t allocations = 0;
    bool refused = false;

    {
        ScopedAllocationCounter counter;

        // Every block at a new speed: a new segment each time, until the
        // reserved segments are used up.
        for (int i = 0; i < TapeRecorderRenderer::maximumSpeedSegments + 10 && !refused; ++i)
            refused = !renderer.write (b, 1.0 + 0.001 * (i % 2), i * blockSize / rendererRate, false,
                                       TapeRecorderRenderer::WriterWait::untilWritten);

        // A jump marker on a full renderer must also allocate nothing.
        renderer.markJump (1.0);
        allocations = counter.getCount();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (refused);
    EXPECT_TRUE (renderer.isFull());
    // Every write here passed false as its fourth argument, and the renderer reports no stereo
    // input.
    EXPECT_FALSE (renderer.hasStereoInput());
    renderer.stop();
    // A full pass keeps exactly the reserved number of segments.
    EXPECT_EQ (renderer.getSpeedSegments().size(), (size_t) TapeRecorderRenderer::maximumSpeedSegments);
}

TEST (TapeRecorderRenderer, LinearTakeReadsTheInputBackAtItsTapePosition)
{
    TapeRecorderRenderer renderer;
    ASSERT_TRUE (renderer.start (rendererRate, 2));
    const auto temporary = renderer.getTemporaryFile();

    juce::AudioBuffer<float> b (2, blockSize);

    for (int n = 0; n < 100; ++n)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto v = (float) std::sin (0.01 * (n * blockSize + i));
            b.setSample (0, i, 0.5f * v);
            b.setSample (1, i, 0.25f * v);
        }

        // Writes use the default wait argument; the input is a sine at 0.5 and 0.25 level,
        // starting at tape second 2.
        renderer.write (b, 1.0, 2.0 + n * blockSize / rendererRate, true);
    }

    renderer.stop();
    EXPECT_TRUE (temporary.existsAsFile());

    const auto take = renderer.renderLinearTake();
    // 2 s × 48000 = 96000. The span is 3200 − 1 frames because the last input frame is dropped.
    EXPECT_EQ (take.firstFrame, (int) (2.0 * rendererRate));
    EXPECT_EQ (take.lastFrame - take.firstFrame, 100 * blockSize - 1);
    ASSERT_EQ (take.audio.getNumChannels(), 2);

    // Spot-checks every 97th frame against the sine value the input had at that index.
    for (int i = 0; i < take.audio.getNumSamples(); i += 97)
    {
        EXPECT_NEAR (take.audio.getSample (0, i), 0.5f * (float) std::sin (0.01 * i), 1.0e-4f);
        EXPECT_NEAR (take.audio.getSample (1, i), 0.25f * (float) std::sin (0.01 * i), 1.0e-4f);
    }

    ASSERT_EQ (take.groups.size(), 1u);
    // Group ranges start at 0 here even though the take begins on tape frame 96000.
    EXPECT_EQ (take.groups[0].front().first, 0);

    // The temporary file goes with the renderer: the writer thread removes it
    // once it has let go of it.
    juce::File file;

    {
        TapeRecorderRenderer gone;
        ASSERT_TRUE (gone.start (rendererRate, 2));
        file = gone.getTemporaryFile();
        gone.write (b, 1.0, 0.0, true);
        gone.stop();
        EXPECT_TRUE (file.existsAsFile());
    }

    // Removal happens off the test's thread, so the test polls until the file is gone or the time
    // limit runs out.
    EXPECT_TRUE (testing_support::spinUntil ([&]
                                             { return !file.existsAsFile(); },
                                             30000));
}

TEST (TapeSegmentTracker, PointsEvery512FramesWithTheMeanPositionAndStretches)
{
    TapeSegmentTracker tracker;
    // Blocks of 256 frames: two of them make one 512-frame point.
    tracker.reserve (16);

    juce::AudioBuffer<float> b (2, 256);

    for (int i = 0; i < 256; ++i)
    {
        b.setSample (0, i, i == 10 ? 0.8f : 0.1f);
        b.setSample (1, i, i == 20 ? -0.6f : 0.1f);
    }

    // Peaks are taken from the mean of both channels: frame 10 gives (0.8 + 0.1) / 2 = 0.45, and
    // frame 20 gives (0.1 − 0.6) / 2 = −0.25.
    tracker.addBlock (b, 1.0f, false);
    tracker.addBlock (b, 2.0f, false); // closes the first point
    tracker.addBlock (b, 3.0f, false); // open
    auto points = tracker.getSegments();

    ASSERT_EQ (points.size(), 2u);
    // The closed point's position is the mean of its two blocks, (1 + 2) / 2.
    EXPECT_FLOAT_EQ (points[0].position, 1.5f);
    EXPECT_FLOAT_EQ (points[0].maximum, 0.45f);
    EXPECT_FLOAT_EQ (points[0].minimum, -0.25f);
    EXPECT_EQ (points[0].segment, 0);
    EXPECT_FLOAT_EQ (points[1].position, 3.0f); // the open point, not closed by reading
    // Reading twice leaves two points, so `getSegments` does not close the open one.
    EXPECT_EQ (tracker.getSegments().size(), 2u);

    // Passing the loop end (the position went down) starts a new stretch.
    tracker.addBlock (b, 0.5f, false);
    points = tracker.getSegments();
    EXPECT_EQ (points.back().segment, 1);

    // So do a jump and a change of direction.
    tracker.breakSegment();
    tracker.addBlock (b, 0.4f, true);
    EXPECT_EQ (tracker.getSegments().back().segment, 2);
    EXPECT_TRUE (tracker.getSegments().back().reversed);
    tracker.addBlock (b, 0.6f, false);
    EXPECT_EQ (tracker.getSegments().back().segment, 3);
}
