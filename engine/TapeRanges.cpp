/*
 * Turns a tape window given in seconds into frame ranges on a looped tape buffer, merges range
 * lists, and copies audio over such ranges with linear crossfades. computeTapeRanges gives one
 * range, or two when the window runs past the loop end and wraps to frame 0. collectTapeRanges
 * appends each pass's ranges to the window's and merges them into sorted, disjoint ranges.
 * copyRangeGroups walks each pass's ranges and picks which ends copyRangeWithCrossfades fades, so
 * a pass that wraps fades only at its outer ends.
 */
#include "engine/TapeRanges.h"

#include <algorithm>
#include <cmath>

namespace
{
    int toFrames (double seconds, double sampleRate) noexcept
    {
        // Rounds to the nearest frame and clamps to ±2e9 so the int cast cannot overflow; for
        // example 1.5 s at 48000 Hz gives 72000.
        const auto frames = static_cast<double> (std::llround (seconds * sampleRate));
        return static_cast<int> (juce::jlimit (-2.0e9, 2.0e9, frames));
    }
} // namespace

void computeTapeRanges (TapeRangeList& ranges, float start, float end, float tapeLength, double sampleRate)
{
    ranges.clear();

    // The negated comparisons also reject NaN, so an empty or reversed window, a NaN or
    // non-positive length, or a non-finite bound leaves ranges empty.
    if (!(start < end) || !(tapeLength > 0.0f) || !std::isfinite (start) || !std::isfinite (end))
        return;

    const auto total = toFrames (tapeLength, sampleRate);

    // A window at least one loop long covers the whole tape as the single range [0, total).
    if (end - start >= tapeLength)
    {
        ranges.push_back ({0, juce::jmax (total, 0)});
        return;
    }

    // fmod keeps the sign of start, so a negative start is folded forward: start -1 s on a 4 s
    // loop gives -1, then 3.
    auto a = std::fmod (start, tapeLength);

    if (a < 0.0f)
        a += tapeLength;

    const auto g = toFrames (a, sampleRate);
    const auto h = toFrames (end - start, sampleRate);

    // Worked example: total 400, g 300, h 150 gives 450 > 400, so the ranges are [300, 400) and
    // [0, 50).
    if (g + h <= total)
    {
        ranges.push_back ({g, juce::jmax (g, g + h)});
    }
    else
    {
        ranges.push_back ({g, juce::jmax (g, total)});
        ranges.push_back ({0, juce::jmax (0, g + h - total)});
    }
}

void mergeTapeRanges (TapeRangeList& ranges)
{
    if (ranges.empty())
        return;

    // Once sorted by first, each range only needs comparing with the running current one.
    std::sort (ranges.begin(), ranges.end(), [] (const TapeRange& x, const TapeRange& y)
               { return x.first < y.first; });

    TapeRangeList merged;
    auto current = ranges.front();

    for (size_t i = 1; i < ranges.size(); ++i)
    {
        const auto& next = ranges[i];

        // Uses <= so touching ranges join as well: [0, 10) and [10, 20) become [0, 20).
        if (next.first <= current.last)
        {
            current.first = juce::jmin (current.first, next.first);
            current.last = juce::jmax (current.last, next.last);
        }
        else
        {
            merged.push_back (current);
            current = next;
        }
    }

    merged.push_back (current);
    // For example [5, 8), [0, 6), [20, 30) end up as [0, 8), [20, 30).
    ranges = std::move (merged);
}

TapeRangeList collectTapeRanges (float start, float end, float tapeLength, double sampleRate,
                                 const std::vector<TapeRangeList>& groups)
{
    TapeRangeList ranges;
    // The window's ranges come first and an empty window adds none; merging then removes any
    // overlap between the window and the passes.
    computeTapeRanges (ranges, start, end, tapeLength, sampleRate);

    for (const auto& group : groups)
        ranges.insert (ranges.end(), group.begin(), group.end());

    mergeTapeRanges (ranges);
    return ranges;
}

void copyRangeWithCrossfades (juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& source, TapeRange range,
                              int fadeLength, bool fadeIn, bool fadeOut)
{
    // Never read or write outside either buffer.
    const auto lo = juce::jmax (0, range.first);
    // Clipped to the shorter of the two buffers as well as to the range.
    const auto hi = juce::jmin (range.last, dest.getNumSamples(), source.getNumSamples());

    if (hi <= lo || source.getNumChannels() <= 0)
        return;

    // The fade is capped at the range length, and a negative fadeLength gives no fade.
    const auto d = juce::jmin (hi - lo, juce::jmax (0, fadeLength));
    const auto inLength = fadeIn ? d : 0;
    const auto outLength = fadeOut ? d : 0;

    for (int c = 0; c < dest.getNumChannels(); ++c)
    {
        auto* out = dest.getWritePointer (c);
        // Destination channels beyond the source's count read its last channel, so a mono source
        // fills both stereo channels.
        const auto* in = source.getReadPointer (juce::jmin (c, source.getNumChannels() - 1));

        for (int k = 0; k < inLength; ++k)
        {
            // The weight rises to fully source on the fade's last frame: inLength 4 gives 0.25,
            // 0.5, 0.75, 1.
            const auto w = static_cast<float> (k + 1) / static_cast<float> (inLength);
            out[lo + k] = (1.0f - w) * out[lo + k] + w * in[lo + k];
        }

        for (int i = lo + inLength; i < hi - outLength; ++i)
            out[i] = in[i];

        for (int k = 0; k < outLength; ++k)
        {
            const auto i = hi - outLength + k;
            // The weight falls so the last frame keeps dest entirely: outLength 4 gives 0.75, 0.5,
            // 0.25, 0.
            const auto w = static_cast<float> (outLength - 1 - k) / static_cast<float> (outLength);
            out[i] = w * in[i] + (1.0f - w) * out[i];
        }
    }
}

void copyRangeGroups (juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& source,
                      const std::vector<TapeRangeList>& groups, int fadeLength)
{
    for (const auto& group : groups)
    {
        if (group.empty())
            continue;

        // A lone range fades at both ends.
        if (group.size() == 1)
        {
            copyRangeWithCrossfades (dest, source, group.front(), fadeLength, true, true);
            continue;
        }

        // A wrapping group has one range starting at frame 0 and one ending at dest's end; its
        // fades are swapped, so with [0, 50) then [300, 400) on a 400-frame tape, [0, 50) fades
        // out at 50 and [300, 400) fades in at 300, leaving the loop seam unfaded.
        const auto wraps = std::any_of (group.begin(), group.end(), [] (const TapeRange& r)
                                        { return r.first == 0; }) &&
                           std::any_of (group.begin(), group.end(), [&] (const TapeRange& r)
                                        { return r.last == dest.getNumSamples(); });

        const auto lastIndex = group.size() - 1;

        for (size_t i = 0; i < group.size(); ++i)
        {
            const auto fadeIn = wraps ? (i == lastIndex) : (i == 0);
            const auto fadeOut = wraps ? (i == 0) : (i == lastIndex);
            copyRangeWithCrossfades (dest, source, group[i], fadeLength, fadeIn, fadeOut);
        }
    }
}
