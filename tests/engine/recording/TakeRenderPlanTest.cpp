/*
 * Checks how speed segments become a take: `buildTakeRenderPlan` turns segments, the file length
 * in frames and a loop length into groups of tape ranges and into pieces. `renderTakePieces` then
 * reads the input through an `AudioFormatReader` and lays those pieces into a window of the tape.
 * `countFirstStretchFrames` measures the first unbroken run. Helpers build plain and jump segments
 * and a reader over an in-memory ramp, so each rendered sample can be traced back to one input
 * frame.
 */
#include "engine/recording/TakeRenderPlan.h"

#include <gtest/gtest.h>

namespace
{
    // Builds a run of `frames` input frames at `speed` that starts on tape frame `tapeStart`;
    // `reversed` makes the tape run backwards from there.
    SpeedSegment segment (float speed, int frames, int tapeStart, bool reversed = false)
    {
        SpeedSegment s;
        s.speed = speed;
        s.reversed = reversed;
        s.inputFrames = frames;
        s.tapeStart = tapeStart;
        return s;
    }

    // A jump marker carries only `jump = 1` and the tape frame it moves to; its `inputFrames` keep
    // the default.
    SpeedSegment jumpTo (int tapeStart)
    {
        SpeedSegment s;
        s.jump = 1;
        s.tapeStart = tapeStart;
        return s;
    }

    /** A reader over a buffer, as the temporary take file would give it. */
    struct BufferReader : juce::AudioFormatReader
    {
        // Reports 48 kHz, 32-bit float data with the buffer's channel count and length, so reads
        // come back as floats in the int pointers.
        explicit BufferReader (juce::AudioBuffer<float> source)
            : juce::AudioFormatReader (nullptr, "buffer")
            , audio (std::move (source))
        {
            sampleRate = 48000.0;
            numChannels = (unsigned int) audio.getNumChannels();
            lengthInSamples = audio.getNumSamples();
            bitsPerSample = 32;
            usesFloatingPointData = true;
        }

        // Zero-fills any channel past the buffer and any index outside [0, length), and always
        // returns true, so a read that runs off either end yields silence rather than failure.
        bool readSamples (int* const* dest, int numDest, int startOffset, juce::int64 start, int numSamples) override
        {
            for (int c = 0; c < numDest; ++c)
            {
                if (dest[c] == nullptr)
                    continue;

                // With `usesFloatingPointData` set, the destination buffers hold floats, so the
                // int pointers are used as float storage.
                auto* out = reinterpret_cast<float*> (dest[c]) + startOffset;

                for (int i = 0; i < numSamples; ++i)
                {
                    const auto index = start + i;
                    out[i] = (c < (int) numChannels && index >= 0 && index < lengthInSamples)
                                 ? audio.getSample (c, (int) index)
                                 : 0.0f;
                }
            }

            return true;
        }

        juce::AudioBuffer<float> audio;
    };

    // Channel 0 rises from 0 toward 1 and channel 1 mirrors it below zero, so no two frames share
    // a value; for `ramp (132)`, frame 131 is 131/132.
    juce::AudioBuffer<float> ramp (int frames)
    {
        juce::AudioBuffer<float> audio (2, frames);

        for (int i = 0; i < frames; ++i)
        {
            audio.setSample (0, i, (float) i / (float) frames);
            audio.setSample (1, i, -(float) i / (float) frames);
        }

        return audio;
    }
} // namespace

TEST (TakeRenderPlan, PiecesCoverTheTapeSpanOfEachSegment)
{
    struct Case
    {
        const char* name;
        std::vector<SpeedSegment> segments;
        juce::int64 fileFrames;
        int loop;
        std::vector<TapeRangeList> groups;
    };

    // Ranges are [start, end) in tape frames, and the last piece drops one input frame. Speed 2
    // gives 4800×2 + 31×2 = 9662; speed 0.5 gives 2400 + 15.5, which becomes 2415. A reversed 100
    // from 1000 then 31 more reach 869. On a loop of 1000, a run from 950 wraps to [0, 81).
    const Case cases[] = {
        // The last segment loses its final frame: interpolation needs the next input frame.
        {"single block at speed 1", {segment (1.0f, 32, 100)}, 32, 0, {{{100, 131}}}},
        {"segment followed by another renders its whole span", {segment (1.0f, 32, 100), segment (1.0f, 32, 132)}, 64, 0, {{{100, 163}}}},
        {"speed 2 spreads over twice the tape", {segment (2.0f, 4800, 0), segment (2.0f, 32, 9600)}, 4832, 0, {{{0, 9662}}}},
        {"speed 0.5 covers half the tape", {segment (0.5f, 4800, 0), segment (0.5f, 32, 2400)}, 4832, 0, {{{0, 2415}}}},
        {"reversed ends at its start position", {segment (1.0f, 100, 1000, true), segment (1.0f, 32, 900, true)}, 132, 0, {{{869, 1000}}}},
        {"standing tape yields nothing", {segment (0.0f, 64, 50), segment (1.0f, 32, 50)}, 96, 0, {{{50, 81}}}},
        {"jump starts a new group at its own position", {segment (1.0f, 64, 0), jumpTo (500), segment (1.0f, 32, 500)}, 96, 0, {{{0, 64}}, {{500, 531}}}},
        {"crossing the loop end splits the range", {segment (1.0f, 100, 950), segment (1.0f, 32, 50)}, 132, 1000, {{{0, 81}, {950, 1000}}}},
        {"input beyond the file is skipped", {segment (1.0f, 64, 0), segment (1.0f, 64, 64)}, 64, 0, {{{0, 63}}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a fresh plan; a loop length of 0 means the tape never wraps.
        const auto plan = buildTakeRenderPlan (c.segments, c.fileFrames, c.loop);
        EXPECT_EQ (plan.groups, c.groups);
    }
}

TEST (TakeRenderPlan, PiecesReadTheInputInOrderAndResampleIt)
{
    // The half-speed segment of 1000 input frames covers only 500 tape frames (1000 to 1500),
    // which is where the third segment begins.
    const std::vector<SpeedSegment> segments{segment (1.0f, 1000, 0), segment (0.5f, 1000, 1000), segment (1.0f, 32, 1500)};
    BufferReader reader (ramp (2032));
    const auto plan = buildTakeRenderPlan (segments, 2032, 0);

    // Each segment with input becomes one piece; the middle one starts reading at input frame 1000
    // and writes 1000 × 0.5 = 500 frames.
    ASSERT_EQ (plan.pieces.size(), 3u);
    EXPECT_EQ (plan.pieces[1].inputStart, 1000);
    EXPECT_EQ (plan.pieces[1].outputFrames, 500);

    // Renders exactly the plan's span, starting at its first frame, with no wrap.
    const auto audio = renderTakePieces (reader, segments, plan, plan.firstFrame, plan.lastFrame - plan.firstFrame, 0);

    // At speed 1 the input is copied; at speed 0.5 every second input frame remains.
    EXPECT_FLOAT_EQ (audio.getSample (0, 10), reader.audio.getSample (0, 10));
    // Output 1100 is 100 tape frames into the half-speed piece; at speed 0.5 that is 200 input
    // frames in, so it holds input frame 1200.
    EXPECT_NEAR (audio.getSample (0, 1000 + 100), reader.audio.getSample (0, 1000 + 200), 1.0e-6f);
    EXPECT_NEAR (audio.getSample (1, 1000 + 100), reader.audio.getSample (1, 1000 + 200), 1.0e-6f);
}

TEST (TakeRenderPlan, ReversedPiecesPlayTheInputBackwards)
{
    // Tape runs from 1000 down to 869, covering [869, 1000) as in the plan case above.
    const std::vector<SpeedSegment> segments{segment (1.0f, 100, 1000, true), segment (1.0f, 32, 900, true)};
    BufferReader reader (ramp (132));
    const auto plan = buildTakeRenderPlan (segments, 132, 0);
    const auto audio = renderTakePieces (reader, segments, plan, plan.firstFrame, plan.lastFrame - plan.firstFrame, 0);

    // The tape frame just before 1000 holds the first input frame.
    const auto last = audio.getNumSamples() - 1;
    // The output is in tape order, so its last sample (tape frame 999) holds the first input
    // frame.
    EXPECT_FLOAT_EQ (audio.getSample (0, last), reader.audio.getSample (0, 0));
    // The ramp rises over input time, so the earliest tape frame holds later input and is larger.
    EXPECT_GT (audio.getSample (0, 0), audio.getSample (0, last));
}

TEST (TakeRenderPlan, PiecesNeverWriteOutsideTheBuffer)
{
    // Plans laid on a loop or window that no longer matches them (a loop
    // that became shorter, a sample rate that changed) are clipped.
    const std::vector<SpeedSegment> segments{segment (1.0f, 400, 900), segment (1.0f, 32, 1300)};
    // On a loop of 2000 the plan covers tape 900 to 1331, with no wrap.
    BufferReader reader (ramp (432));
    const auto plan = buildTakeRenderPlan (segments, 432, 2000);

    struct Case
    {
        int offset, length, wrap;
    };

    // These windows are smaller than the plan, far larger, past it, far before zero, or empty;
    // every one must still return exactly `length` samples.
    for (const auto c : {Case{0, 500, 500}, Case{0, 1000, 2000}, Case{1200, 100, 0}, Case{-5000, 10, 0}, Case{0, 0, 1000}})
    {
        const auto audio = renderTakePieces (reader, segments, plan, c.offset, c.length, c.wrap);
        EXPECT_EQ (audio.getNumSamples(), c.length);
    }
}

// Only a jump or a reversal ends the stretch; a change of speed does not. Unlike the plan, the
// last segment counts in full (1000 + 500 = 1500). A jump before any input does not end it, which
// gives 1000 + 200.
TEST (TakeRenderPlan, TheFirstStretchEndsWhereTheTapeJumpsOrTurns)
{
    struct Case
    {
        const char* name;
        std::vector<SpeedSegment> segments;
        juce::int64 frames;
    };

    const Case cases[]{
        {"NothingCaptured", {jumpTo (300)}, 0},
        {"OneRun", {segment (1.0f, 1000, 0), segment (1.0f, 500, 1000)}, 1500},
        {"ASpeedChangeRunsOn", {segment (1.0f, 1000, 0), segment (0.5f, 1000, 1000)}, 2000},
        {"AJumpBeforeTheFirstBlock", {jumpTo (4000), segment (1.0f, 1000, 4000), segment (1.0f, 200, 5000)}, 1200},
        {"ALaterPunchAfterAJump", {segment (1.0f, 1000, 0), jumpTo (3000), segment (1.0f, 700, 3000)}, 1000},
        {"ATurnOfTheTape", {segment (1.0f, 1000, 0), segment (1.0f, 400, 1000, true), segment (1.0f, 64, 600)}, 1000},
        {"BackwardsFromTheStart", {segment (1.0f, 600, 2000, true), segment (1.0f, 64, 1400, true), segment (1.0f, 64, 1336)}, 664},
    };

    for (const auto& c : cases)
        EXPECT_EQ (countFirstStretchFrames (c.segments), c.frames) << c.name;
}
