#pragma once

#include "core/RecordingLedger.h"

#include <vector>

/**
    The words that tell a musician about takes that failed: one paragraph per
    take, saying which track, why, whether it happened while recording or
    after the take was stopped, and what the track has now (the clip the take
    left with its length, the recorded input kept in place of a take file and
    where it is, with what of it the track plays and why it could not take it
    when it could not, or nothing, with the clip it had before).

    Every figure is the length of the clip the take left, with two decimals
    as the tape counter shows seconds. Any thread; allocates.
*/
namespace RecordingFailureReport
{
    juce::String compose (const std::vector<RecordingLedger::Failure>& failures);

    /** A clip's length as the notice gives it: "1.03". */
    juce::String formatSeconds (double seconds);
} // namespace RecordingFailureReport
