/*
 * Merges a finished recording pass with a track's clip into one buffer that is placed on the tape.
 * The TrackClipRenderer overload takes one copy of the played clip and forwards it to the
 * PlayedClip overload. That overload takes one of two paths. With no loop length, it renders the
 * linear take and builds a buffer over the union of clip and take. It fades the clip's edges where
 * the take reaches past them, then lays the take's range groups over the clip with crossfades.
 * With a loop, it renders the clip over one loop, lays the take's ranges on it and cuts the loop
 * open at its widest uncovered gap. A process-wide counter, raised by ScopedOutOfMemory, makes
 * every merge throw bad_alloc before it renders anything.
 */
#include "engine/recording/TakeMerger.h"

#include "engine/OfflineClipRenderer.h"
#include "engine/TapeRanges.h"
#include "engine/TapeTiming.h"
#include "engine/TrackClipRenderer.h"
#include "engine/recording/TapeRecorderRenderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{
    std::atomic<int> takeMergerMemoryOutages{0}; // ScopedOutOfMemory instances alive

    // Throws bad_alloc for a negative length or for more than maximumRenderSeconds of audio at
    // sampleRate, plus one frame, so an oversized buffer fails in the same way as memory running
    // out.
    void checkRenderLength (juce::int64 frames, double sampleRate)
    {
        if (frames < 0 || static_cast<double> (frames) > TapeRecorderRenderer::maximumRenderSeconds * sampleRate + 1.0)
            throw std::bad_alloc();
    }

    /** Copies count frames of a loop buffer from frame from on, wrapping at its end, to dest at destStart. */
    void copyWrapped (juce::AudioBuffer<float>& dest, int destStart, const juce::AudioBuffer<float>& loop, int from, int count)
    {
        const auto m = loop.getNumSamples();

        if (m <= 0 || loop.getNumChannels() <= 0)
            return;

        // Brings from into [0, m) even when it is negative: from = -3 with m = 10 gives 7.
        auto position = ((from % m) + m) % m;

        while (count > 0 && destStart < dest.getNumSamples())
        {
            // Each step copies at most up to the loop's end, and never past dest's end; position
            // then restarts at 0, so the next step continues from the loop's start.
            const auto n = juce::jmin (count, m - position, dest.getNumSamples() - destStart);

            for (int c = 0; c < dest.getNumChannels(); ++c)
                dest.copyFrom (c, destStart, loop, juce::jmin (c, loop.getNumChannels() - 1), position, n);

            destStart += n;
            count -= n;
            position = 0;
        }
    }

    /** Keeps every range inside [0, frames); empty ones are dropped. */
    void clampRanges (TapeRangeList& ranges, int frames)
    {
        TapeRangeList kept;

        for (auto r : ranges)
        {
            // With frames = 10, the range [-5, 3) becomes [0, 3), and [12, 15) becomes [10, 10),
            // which is dropped.
            r.first = juce::jlimit (0, frames, r.first);
            r.last = juce::jlimit (0, frames, r.last);

            if (r.last > r.first)
                kept.push_back (r);
        }

        ranges = std::move (kept);
    }
} // namespace

std::optional<MergedTake> TakeMerger::merge (const TrackClipRenderer& clipRenderer, TapeRecorderRenderer& renderer,
                                             const std::function<bool()>& shouldAbort)
{
    // The clip as it is now, one copy for the whole merge.
    return merge (clipRenderer.getPlayedClip(), renderer, shouldAbort);
}

std::optional<MergedTake> TakeMerger::merge (const PlayedClip& clip, TapeRecorderRenderer& renderer,
                                             const std::function<bool()>& shouldAbort)
{
    // True only when a callback was given and it returns true.
    const auto aborted = [&]
    { return shouldAbort && shouldAbort(); };

    // A pass that failed ended at the failure: what reached its file before
    // is merged like a whole take; one that kept nothing is not merged at all.
    if (renderer.hasFailed() && renderer.getKeptFrames() <= 0)
        return std::nullopt;

    if (takeMergerMemoryOutages.load() > 0)
        throw std::bad_alloc();

    // The take's own rate: the input was captured and its positions counted at it.
    const auto sr = renderer.getSampleRate();
    // The crossfade length in frames, rounded: 0.005 s at 48000 Hz gives 240.
    const auto fade = static_cast<int> (std::llround (sr * static_cast<double> (TapeTiming::crossfadeSeconds)));

    const auto holdsSample = clip.reader.getNumFrames() > 0;
    const auto stereoSample = !clip.reader.isMono();

    // Parsed as (sample and stereo) ? 2 : 1 + stereoInput: a stereo sample always gives two
    // channels; otherwise the take's input decides.
    const auto channels = (holdsSample && stereoSample) ? 2 : 1 + (renderer.hasStereoInput() ? 1 : 0);
    const auto clipStart = clip.start;
    const auto clipEnd = clip.end;

    MergedTake result;
    result.sampleRate = sr;

    if (renderer.hasNoLoopLength())
    {
        // Linear: the union of the clip and the take.
        auto take = renderer.renderLinearTake (shouldAbort);

        if (aborted())
            return std::nullopt;

        const auto clipHeld = holdsSample && clipEnd > clipStart;
        // The clip's bounds in frames at the take's rate.
        const auto cs = static_cast<juce::int64> (std::llround (clipStart * sr));
        const auto ce = static_cast<juce::int64> (std::llround (clipEnd * sr));
        const auto takeHasFrames = take.audio.getNumSamples() > 0;

        juce::int64 first = take.firstFrame, last = take.lastFrame;

        if (clipHeld)
        {
            // A take with no audio leaves the clip alone to set the span.
            first = takeHasFrames ? juce::jmin (cs, first) : cs;
            last = takeHasFrames ? juce::jmax (ce, last) : ce;
        }

        // Clamped at 0, so an empty union yields an empty buffer rather than a negative size.
        const auto total = std::max<juce::int64> (last - first, 0);
        checkRenderLength (total, sr);
        const auto n = static_cast<int> (total);

        auto out = std::make_shared<juce::AudioBuffer<float>> (channels, n);
        out->clear();

        // Clip start relative to the buffer, limited to [-1, n]; -1 stands for a clip that begins
        // before the buffer, and then neither the clip render nor the edge fades run. Example:
        // first = 0, cs = 100 gives rel = 100.
        const auto rel = static_cast<int> (juce::jlimit<juce::int64> (-1, n, cs - first));

        if (holdsSample && n > 0)
        {
            // Frames from rel to the clip's end or the buffer's end: with ce - first = 400 and rel
            // = 100, k = 300.
            const auto k = static_cast<int> (std::min<juce::int64> (ce - first, n)) - rel;

            if (rel >= 0 && k >= 1)
                OfflineClipRenderer::renderClipRange (clip, *out, rel, static_cast<double> (clipStart), k, sr);
        }

        if (clipHeld && rel >= 0)
        {
            // The old clip's edges fade where the take reaches past them.
            if (first < cs)
            {
                // Fade-in over at most fade frames from rel, with gain j / (k - 1) rising from 0
                // to 1; k <= 1 leaves the samples unchanged.
                const auto k = juce::jmin (rel + fade, n) - rel;

                for (int j = 0; k > 1 && j < k; ++j)
                    for (int c = 0; c < channels; ++c)
                        out->getWritePointer (c)[rel + j] *= static_cast<float> (j) / static_cast<float> (k - 1);
            }

            if (ce < last)
            {
                // k is the clip's end within the buffer, and s is where the fade-out begins. With
                // k = 400 and fade = 240, s = 160, and frames 160 to 399 fall from gain 1 to gain
                // 0.
                const auto k = static_cast<int> (juce::jlimit<juce::int64> (0, n, ce - first));
                const auto s = juce::jmax (k - fade, 0);
                const auto k2 = k - s;

                for (int j = 0; j < k2; ++j)
                    for (int c = 0; c < channels; ++c)
                        out->getWritePointer (c)[s + j] *= k2 == 1 ? 0.0f : 1.0f - static_cast<float> (j) / static_cast<float> (k2 - 1);
            }
        }

        if (takeHasFrames && n > 0)
        {
            // The take shifted into buffer coordinates, so that one range indexes both out and
            // laid.
            juce::AudioBuffer<float> laid (channels, n);
            laid.clear();

            // The take's offset within the union; 0 when the take begins first.
            const auto shift = static_cast<int> (take.firstFrame - first);
            const auto takeChannels = take.audio.getNumChannels();
            const auto count = juce::jmin (take.audio.getNumSamples(), n - shift);

            if (shift >= 0 && count > 0 && takeChannels > 0)
                for (int c = 0; c < channels; ++c)
                    laid.copyFrom (c, shift, take.audio, juce::jmin (c, takeChannels - 1), 0, count);

            for (auto& group : take.groups)
            {
                for (auto& r : group)
                {
                    r.first += shift;
                    // Ranges move into buffer coordinates; last is never left below first.
                    r.last = juce::jmax (r.first, r.last + shift);
                }
            }

            for (const auto& group : take.groups)
                for (const auto& r : group)
                    copyRangeWithCrossfades (*out, laid, r, fade, r.first > 0, r.last < n);
        }

        result.audio = std::move (out);
        result.startSeconds = static_cast<float> (first) / static_cast<float> (sr);
        result.endSeconds = static_cast<float> (last) / static_cast<float> (sr);
        return result;
    }

    // Looped: the take is laid on the loop it was captured on, whatever the
    // tape length or sample rate became since, so every range fits the loop.
    const auto m = renderer.getLoopLength();
    // The loop length becomes the base buffer's size, so it is checked first.
    checkRenderLength (m, sr);
    const auto tapeLength = static_cast<float> (m / sr);

    const auto take = renderer.renderLoopedTake (shouldAbort);

    if (aborted())
        return std::nullopt;

    // Clamped to the loop, so that no range indexes past base.
    auto groups = renderer.getRangeGroups();

    for (auto& group : groups)
        clampRanges (group, m);

    juce::AudioBuffer<float> base (channels, m);
    // base holds the clip as it plays over one loop at the take's rate.
    OfflineClipRenderer::renderClipImage (clip, base, sr, tapeLength);

    if (aborted())
        return std::nullopt;

    copyRangeGroups (base, take, groups, fade);

    // Every tape range that holds clip or take material, clamped in the next step like the groups.
    auto covered = collectTapeRanges (clipStart, clipEnd, tapeLength, sr, groups);
    clampRanges (covered, m);

    // When nothing is covered, gap = m gives keep = 0 and an empty buffer.
    int gap = m, from = 0;

    if (!covered.empty())
    {
        int largest = -1, edge = 0;

        // Finds the widest gap between neighbouring ranges in the list, and edge, the end of the
        // range before that gap.
        for (size_t i = 1; i < covered.size(); ++i)
        {
            const auto g = covered[i].first - covered[i - 1].last;

            if (g > largest)
            {
                largest = g;
                edge = covered[i - 1].last;
            }
        }

        // The gap that runs across the loop's end. Example: m = 1000 and ranges [100,300) and
        // [600,900). The inner gap is 300 at edge 300; the wrap gap is 100 + 1000 - 900 = 200. The
        // inner gap wins, so from = 600 and keep = 700.
        const auto wrapGap = covered.front().first + m - covered.back().last;

        if (wrapGap > largest)
        {
            gap = wrapGap;
            edge = covered.back().last;
        }
        else
        {
            gap = largest;
        }

        // The kept audio starts where the widest gap ends.
        from = m > 0 ? ((edge + gap) % m + m) % m : 0;
    }

    const auto keep = m - gap;
    // When the gap is no wider than the fade, the output runs fade frames past keep, repeating
    // what follows around the loop.
    const auto extra = (gap <= fade && keep > 0) ? fade : 0;

    auto out = std::make_shared<juce::AudioBuffer<float>> (channels, juce::jmax (0, keep + extra));
    out->clear();
    copyWrapped (*out, 0, base, from, keep);

    if (extra > 0)
        copyWrapped (*out, keep, base, from + keep, extra);

    result.startSeconds = static_cast<float> (from) / static_cast<float> (sr);
    // End is start plus the buffer's length, so it can lie past the loop's length in seconds when
    // from > 0.
    result.endSeconds = static_cast<float> (out->getNumSamples()) / static_cast<float> (sr) + result.startSeconds;
    result.audio = std::move (out);
    return result;
}

TakeMerger::ScopedOutOfMemory::ScopedOutOfMemory()
{
    // Every merge sees the raised count until the matching destructor lowers it.
    takeMergerMemoryOutages.fetch_add (1);
}

TakeMerger::ScopedOutOfMemory::~ScopedOutOfMemory()
{
    takeMergerMemoryOutages.fetch_sub (1);
}
