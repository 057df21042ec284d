// The words of the notice for input a track did not record: told while it
// is lost, and once the loss ended with the take's outcome, or on its own
// where no take tells it; and the words for a recording brought back.

#include "core/RecordingFailureReport.h"

#include <gtest/gtest.h>

namespace
{
    struct FailureReportCase
    {
        const char* name;
        TakeFailure::When when;
        double keptSeconds;
        double lostSeconds;
        int lostPunches;
        const char* expected;
    };

    RecordingLedger::Failure failureReportOf (const FailureReportCase& c)
    {
        RecordingLedger::Failure failure;
        failure.track = 2;
        failure.reason = "the disk could not keep up with the recording";
        failure.when = c.when;
        failure.keptSeconds = c.keptSeconds;
        failure.lostSeconds = c.lostSeconds;
        failure.lostPunches = c.lostPunches;
        return failure;
    }

    const FailureReportCase failureReportCases[] = {
        {"losing, many punches", TakeFailure::When::ongoing, 0.0, 48.314, 25,
         "Track 2 is not recording: the disk could not keep up with the recording. Not recorded so far: 25 punches, 48.31 s of input."},
        {"losing, one punch", TakeFailure::When::ongoing, 0.0, 0.5, 1,
         "Track 2 is not recording: the disk could not keep up with the recording. Not recorded so far: 1 punch, 0.50 s of input."},
        {"losing the rest of a punch", TakeFailure::When::ongoing, 0.0, 3.2, 0,
         "Track 2 is not recording: the disk could not keep up with the recording. Not recorded so far: 3.20 s of input."},
        {"take kept part, input lost", TakeFailure::When::duringTake, 70.23, 48.314, 25,
         "Track 2 stopped recording: the disk could not keep up with the recording. The take keeps what reached the disk: the track's clip is now 70.23 s long. Not recorded: 25 punches, 48.31 s of input."},
        {"take kept nothing, input lost", TakeFailure::When::duringTake, 0.0, 1.0, 1,
         "Track 2 could not record: the disk could not keep up with the recording. Nothing of the take could be kept: the track keeps the clip it had before the take. Not recorded: 1 punch, 1.00 s of input."},
        {"take kept part, nothing lost", TakeFailure::When::duringTake, 2.5, 0.0, 0,
         "Track 2 stopped recording: the disk could not keep up with the recording. The take keeps what reached the disk: the track's clip is now 2.50 s long."},
        {"lost without a take, ended", TakeFailure::When::inputLost, 0.0, 2.0, 1,
         "Track 2 could not record: the disk could not keep up with the recording. Not recorded: 1 punch, 2.00 s of input."},
    };
} // namespace

TEST (RecordingFailureReportWords, LostInputIsToldInPunchesAndSeconds)
{
    for (const auto& c : failureReportCases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (RecordingFailureReport::describe (failureReportOf (c)), juce::String (c.expected));
    }

    // compose() gives the same paragraphs, one after the other.
    std::vector<RecordingLedger::Failure> both{failureReportOf (failureReportCases[0]), failureReportOf (failureReportCases[3])};
    EXPECT_EQ (RecordingFailureReport::compose (both),
               juce::String (failureReportCases[0].expected) + "\n\n" + failureReportCases[3].expected);
}

TEST (RecordingFailureReportWords, ALossOfAPassThatEndedIsToldOfThatPassInThePast)
{
    // The track records again (or stopped) while the failed pass's take is
    // still to come: its loss is that pass's, over, not the track's now.
    auto failure = failureReportOf (failureReportCases[0]);
    failure.passEnded = true;
    EXPECT_EQ (RecordingFailureReport::describe (failure),
               "Track 2's earlier recording pass failed: the disk could not keep up with the recording. Not recorded in that pass: 25 punches, 48.31 s of input.");
}

TEST (RecordingFailureReportWords, ATakeNotPlacedSaysWhereItIsKept)
{
    RecordingLedger::Failure failure;
    failure.track = 1;
    failure.notPlaced = true;
    failure.reason = "the host loaded another state while it recorded";
    failure.keptCapture = juce::File ("/music/Recordings/Take 1.flac");
    failure.besideRecordings = true;
    EXPECT_EQ (RecordingFailureReport::describe (failure),
               "Track 1's take was not placed: the host loaded another state while it recorded; it is kept as \"/music/Recordings/Take 1.flac\".");

    // Left in the temporary folder (no take file could be made), after the
    // pass had failed and lost input.
    failure.reason << ", and the temporary file could not be written";
    failure.keptCapture = juce::File ("/tmp/capture.wav");
    failure.besideRecordings = false;
    failure.lostSeconds = 1.5;
    failure.lostPunches = 1;
    EXPECT_EQ (RecordingFailureReport::describe (failure),
               "Track 1's take was not placed: the host loaded another state while it recorded, and the temporary file could not be written;"
               " it is kept as \"/tmp/capture.wav\", in the temporary folder, which the system may empty. Not recorded: 1 punch, 1.50 s of input.");

    failure.keptCapture = juce::File();
    failure.lostSeconds = 0.0;
    failure.lostPunches = 0;
    EXPECT_EQ (RecordingFailureReport::describe (failure),
               "Track 1's take was not placed: the host loaded another state while it recorded, and the temporary file could not be written;"
               " nothing of it could be kept.");
}

TEST (RecordingFailureReportWords, ARecordingBroughtBackSaysHowLongFromWhenAndWhereItIsNow)
{
    const RecoveredRecordings::Recording recording{juce::File ("/music/Recordings/2026-12-16/Take 5.wav"),
                                                   juce::Time (2026, 11, 6, 14, 2),
                                                   20.5,
                                                   {}};
    EXPECT_EQ (RecordingFailureReport::describeRecovered (recording),
               "Brought back a recording of 20.50 s from 6 Dec 2026 14:02 that an earlier session left behind: \"/music/Recordings/2026-12-16/Take 5.wav\".");
}
