/*
 * Turns the speed segments counted while a take was captured into render pieces and tape ranges,
 * and renders those pieces from the raw input. countFirstStretchFrames sums captured input up to
 * the first jump after capture begins, or the first turn of direction. buildTakeRenderPlan walks
 * the segments once. It carries a fractional output count, the input read position and a running
 * tape head. It emits one piece for each segment that yields output, and groups the ranges into
 * runs that jumps split. renderTakePieces then reads each piece, resamples it linearly, reverses
 * the ones that ran backwards and copies them to their tape frames, clipped to the buffer.
 */
#include "engine/recording/TakeRenderPlan.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Wraps into [0, loop): frame -30 with loop 100 gives 70. With no loop, the frame is only
    // clamped to about ±2e9 so that it fits an int.
    int wrapFrame (juce::int64 frame, int loop) noexcept
    {
        if (loop <= 0)
            return static_cast<int> (juce::jlimit<juce::int64> (-2000000000, 2000000000, frame));

        auto r = frame % loop;

        if (r < 0)
            r += loop;

        return static_cast<int> (r);
    }

    /** Copies n frames of source from sourceStart to dest at destStart, clipped to both buffers. */
    void copyClipped (juce::AudioBuffer<float>& dest, int destStart, const juce::AudioBuffer<float>& source, int sourceStart, int n)
    {
        // A negative destStart drops the source frames that would land before dest: destStart -5,
        // sourceStart 0 and n 20 copy 15 frames from source frame 5 to dest frame 0.
        if (destStart < 0)
        {
            sourceStart -= destStart;
            n += destStart;
            destStart = 0;
        }

        n = juce::jmin (n, dest.getNumSamples() - destStart, source.getNumSamples() - sourceStart);

        if (n <= 0 || sourceStart < 0 || source.getNumChannels() <= 0)
            return;

        for (int c = 0; c < dest.getNumChannels(); ++c)
            dest.copyFrom (c, destStart, source, juce::jmin (c, source.getNumChannels() - 1), sourceStart, n);
    }
} // namespace

juce::int64 countFirstStretchFrames (const std::vector<SpeedSegment>& segments)
{
    juce::int64 frames = 0;
    bool started = false;
    bool reversed = false;

    for (const auto& segment : segments)
    {
        // A jump before anything was captured only says where the first block lies.
        if (segment.jump != 0)
        {
            if (started)
                break;

            continue;
        }

        if (segment.inputFrames <= 0)
            continue;

        if (!started)
        {
            started = true;
            reversed = segment.reversed;
        }
        else if (segment.reversed != reversed)
        {
            break;
        }

        frames += segment.inputFrames;
    }

    return frames;
}

TakeRenderPlan buildTakeRenderPlan (const std::vector<SpeedSegment>& segments, juce::int64 fileFrames, int loop)
{
    TakeRenderPlan plan;

    // total carries the fraction of an output frame between segments; sum is the input frames
    // consumed so far, which is the file position; b is the tape head.
    double total = 0.0;
    double sum = 0.0;
    bool open = false;
    juce::int64 b = 0;
    TapeRangeList run;

    // Stores the run as a group only when it holds ranges, merged first.
    const auto closeRun = [&]
    {
        if (open && !run.empty())
        {
            mergeTapeRanges (run);
            plan.groups.push_back (std::move (run));
        }

        run.clear();
        open = false;
    };

    for (size_t i = 0; i < segments.size(); ++i)
    {
        const auto& segment = segments[i];

        // A jump ends the run, and jump markers never advance sum; the next piece starts a new
        // group at its own tapeStart.
        if (segment.jump != 0)
        {
            closeRun();
            continue;
        }

        const auto v = segment.speed;
        const auto e = segment.inputFrames;

        if (v > 0.0f && e > 0)
        {
            // Output frames are input × speed; the whole part is emitted and the fraction carried.
            // Example: speed 0.5 with 3 frames gives 1.5, so f = 1 and 0.5 is kept; 3 more frames
            // give 2.0, so f = 2.
            total += static_cast<double> (static_cast<float> (e) * v);
            const auto f = std::floor (total);
            total -= f;

            const auto g = static_cast<juce::int64> (std::floor (sum));

            if (f > 0.0 && g >= 0 && g < fileFrames)
            {
                // Reads up to two frames past the segment for interpolation, never past the file's
                // end.
                const auto k = std::min<juce::int64> (fileFrames - g, static_cast<juce::int64> (e) + 2);

                if (k >= 2)
                {
                    // Limits output so that input positions j / speed stay within k frames: with
                    // 100 input frames at speed 1, k = 102 and q = min(100, 101) = 100.
                    const auto q = static_cast<juce::int64> (juce::jmin (f, std::floor (static_cast<double> (k - 1) * static_cast<double> (v))));

                    if (q > 0)
                    {
                        // A run starts at the segment's tapeStart; later pieces continue from
                        // where the head stopped.
                        if (!open)
                        {
                            b = segment.tapeStart;
                            open = true;
                        }

                        juce::int64 b0;

                        // Backwards audio covers [b - q, b), so the head moves first and the range
                        // starts there.
                        if (segment.reversed)
                        {
                            b = wrapFrame (b - q, loop);
                            b0 = b;
                        }
                        else
                        {
                            b0 = b;
                            b = wrapFrame (b + q, loop);
                        }

                        const auto first = static_cast<int> (b0);
                        const auto last = static_cast<int> (std::min<juce::int64> (b0 + q, 2000000000));

                        // A range past the loop's end splits in two: first 900, q 200 and loop
                        // 1000 give [900,1000) and [0,100).
                        if (loop > 0 && last > loop)
                        {
                            run.push_back ({first, loop});
                            run.push_back ({0, last - loop});
                        }
                        else
                        {
                            run.push_back ({first, last});
                        }

                        plan.pieces.push_back ({static_cast<juce::int64> (i), g, static_cast<int> (k), static_cast<int> (q), first});
                    }
                }
            }
        }

        // Sum advances even for segments that emit nothing, so g keeps following the file.
        sum += e;
    }

    closeRun();

    bool any = false;

    // The plan's span over every range; it stays 0 to 0 when there is none.
    for (const auto& group : plan.groups)
    {
        for (const auto& range : group)
        {
            plan.firstFrame = any ? juce::jmin (plan.firstFrame, range.first) : range.first;
            plan.lastFrame = any ? juce::jmax (plan.lastFrame, range.last) : range.last;
            any = true;
        }
    }

    return plan;
}

juce::AudioBuffer<float> renderTakePieces (juce::AudioFormatReader& reader, const std::vector<SpeedSegment>& segments,
                                           const TakeRenderPlan& plan, int offset, int length, int wrap,
                                           const TakeRenderAbortCheck& shouldAbort)
{
    const auto channels = juce::jmax (1, static_cast<int> (reader.numChannels));
    juce::AudioBuffer<float> out (channels, juce::jmax (0, length));
    out.clear();

    juce::AudioBuffer<float> input, output;

    for (const auto& piece : plan.pieces)
    {
        if (shouldAbort && shouldAbort())
            break;

        // Skips pieces whose index lies outside segments or that are too short to interpolate.
        if (piece.segmentIndex < 0 || piece.segmentIndex >= static_cast<juce::int64> (segments.size()) || piece.inputFrames < 2 || piece.outputFrames <= 0)
            continue;

        const auto& segment = segments[(size_t) piece.segmentIndex];
        const auto speed = static_cast<double> (segment.speed);

        if (!(speed > 0.0))
            continue;

        input.setSize (channels, piece.inputFrames, false, false, true);
        input.clear();
        reader.read (&input, 0, piece.inputFrames, piece.inputStart, true, true);

        output.setSize (channels, piece.outputFrames, false, false, true);

        for (int c = 0; c < channels; ++c)
        {
            const auto* x = input.getReadPointer (c);
            auto* y = output.getWritePointer (c);
            const auto lastIndex = piece.inputFrames - 1;

            for (int j = 0; j < piece.outputFrames; ++j)
            {
                // Output frame j samples input at j / speed: at speed 2, j = 3 reads 1.5, halfway
                // between frames 1 and 2, with both indices clamped to the last frame read.
                const auto position = static_cast<double> (j) / speed;
                const auto index = juce::jmin (static_cast<int> (position), lastIndex);
                const auto next = juce::jmin (index + 1, lastIndex);
                const auto fraction = static_cast<float> (position - index);
                y[j] = x[index] + (x[next] - x[index]) * fraction;
            }

            // Resampled in read order, then flipped, so the reversed audio lies forwards along the
            // tape.
            if (segment.reversed)
                output.reverse (c, 0, piece.outputFrames);
        }

        if (wrap <= 0)
        {
            // Without wrap, a piece lies at its tape frame minus offset; whatever falls outside
            // the buffer is dropped by copyClipped.
            copyClipped (out, piece.tapeStart - offset, output, 0, piece.outputFrames);
        }
        else
        {
            // With wrap, head frames fit before the loop's end and the rest continues from frame
            // 0: wrap 1000, tapeStart 900 and 200 frames give 100 and 100.
            const auto head = juce::jlimit (0, piece.outputFrames, wrap - piece.tapeStart);
            copyClipped (out, piece.tapeStart, output, 0, head);
            copyClipped (out, 0, output, head, piece.outputFrames - head);
        }
    }

    return out;
}
