#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/**
    Frame ranges of a tape loop, used to lay clips and recorded passes onto a
    tape buffer. A range is [first, last) in frames; a range list is one or
    more ranges; a group is the range list of one recorded pass.

    Thread contract: pure functions on their arguments; any thread except
    where a buffer argument is shared.
*/
struct TapeRange
{
    int first = 0;
    int last = 0;

    bool operator== (const TapeRange& other) const noexcept { return first == other.first && last == other.last; }
};

using TapeRangeList = std::vector<TapeRange>;

/** Replaces ranges with the frames that the tape window [start, end) covers on a loop of tapeLength seconds. */
void computeTapeRanges (TapeRangeList& ranges, float start, float end, float tapeLength, double sampleRate);

/** Sorts and merges overlapping or touching ranges in place. */
void mergeTapeRanges (TapeRangeList& ranges);

/** The window's ranges and every range of every group, merged. */
TapeRangeList collectTapeRanges (float start, float end, float tapeLength, double sampleRate,
                                 const std::vector<TapeRangeList>& groups);

/** Copies source into dest over range, with linear crossfades of up to fadeLength frames at either end. */
void copyRangeWithCrossfades (juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& source, TapeRange range,
                              int fadeLength, bool fadeIn, bool fadeOut);

/** Copies every group; a group that wraps around the loop end fades only at its outer ends. */
void copyRangeGroups (juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& source,
                      const std::vector<TapeRangeList>& groups, int fadeLength);
