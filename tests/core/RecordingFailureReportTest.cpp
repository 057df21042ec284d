// The words of the notice for input a track did not record: told while it
// is lost, and once the loss ended with the take's outcome, or on its own
// where no take tells it; the words for a recording brought back (whose it
// was, by the boot) or left waiting (the advice of its place); and the
// card's title for every mix of kinds of news.

#include "core/RecordingFailureReport.h"
#include "engine/recovery/OpenFileScan.h"

#include <gtest/gtest.h>

namespace
{
    // One row of the describe() table: when the failure happened, the seconds kept and lost, the
    // punches lost, and the exact words expected. The name only labels the trace.
    struct FailureReportCase
    {
        const char* name;
        TakeFailure::When when;
        double keptSeconds;
        double lostSeconds;
        int lostPunches;
        const char* expected;
    };

    // Every row shares track 2 and one reason, so the rows differ only in when and the three
    // amounts. Fields this does not set, such as passEnded and notPlaced, keep Failure's defaults.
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

    // The rows show the number rules. 48.314 s is told as "48.31 s", with two decimals. 1 punch is
    // singular, and 0 punches drops the count so only seconds are told. A duringTake row with
    // nothing lost has no "Not recorded" sentence. Keeping 0 s turns "stopped recording" into
    // "could not record" and says the old clip stays. Ongoing losses add "so far".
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
        // Wrapping the expected text in juce::String makes EXPECT_EQ compare text, not two char
        // pointers.
        EXPECT_EQ (RecordingFailureReport::describe (failureReportOf (c)), juce::String (c.expected));
    }

    // compose() gives the same paragraphs, one after the other.
    std::vector<RecordingLedger::Failure> both{failureReportOf (failureReportCases[0]), failureReportOf (failureReportCases[3])};
    // Rows 0 and 3 are one ongoing and one duringTake loss, and compose() joins their paragraphs
    // with one blank line.
    EXPECT_EQ (RecordingFailureReport::compose (both),
               juce::String (failureReportCases[0].expected) + "\n\n" + failureReportCases[3].expected);
}

TEST (RecordingFailureReportWords, ALossOfAPassThatEndedIsToldOfThatPassInThePast)
{
    // The track records again (or stopped) while the failed pass's take is
    // still to come: its loss is that pass's, over, not the track's now.
    auto failure = failureReportOf (failureReportCases[0]);
    // Only passEnded changes between this and row 0. It turns the present "is not recording" into
    // the past, and "so far" into "in that pass".
    failure.passEnded = true;
    EXPECT_EQ (RecordingFailureReport::describe (failure),
               "Track 2's earlier recording pass failed: the disk could not keep up with the recording. Not recorded in that pass: 25 punches, 48.31 s of input.");
}

TEST (RecordingFailureReportWords, ATakeNotPlacedSaysWhereItIsKept)
{
    RecordingLedger::Failure failure;
    failure.track = 1;
    // With notPlaced the words no longer depend on when: they give the reason and where the
    // capture is kept.
    failure.notPlaced = true;
    failure.reason = "the host loaded another state while it recorded";
    failure.keptCapture = juce::File ("/music/Recordings/Take 1.flac");
    // besideRecordings true adds nothing after the quoted path. Set to false below, it adds the
    // warning about the temporary folder.
    failure.besideRecordings = true;
    EXPECT_EQ (RecordingFailureReport::describe (failure),
               "Track 1's take was not placed: the host loaded another state while it recorded; it is kept as \"/music/Recordings/Take 1.flac\".");

    // Left in the temporary folder (no take file could be made), after the
    // pass had failed and lost input.
    failure.reason << ", and the temporary file could not be written";
    failure.keptCapture = juce::File ("/tmp/capture.wav");
    failure.besideRecordings = false;
    // A lost second and punch add the same "Not recorded" sentence as an ordinary failure, after
    // the place it is kept.
    failure.lostSeconds = 1.5;
    failure.lostPunches = 1;
    EXPECT_EQ (RecordingFailureReport::describe (failure),
               "Track 1's take was not placed: the host loaded another state while it recorded, and the temporary file could not be written;"
               " it is kept as \"/tmp/capture.wav\", in the temporary folder, which the system may empty. Not recorded: 1 punch, 1.50 s of input.");

    // An empty File means no place is named: "nothing of it could be kept". With zero loss, no
    // "Not recorded" sentence follows.
    failure.keptCapture = juce::File();
    failure.lostSeconds = 0.0;
    failure.lostPunches = 0;
    EXPECT_EQ (RecordingFailureReport::describe (failure),
               "Track 1's take was not placed: the host loaded another state while it recorded, and the temporary file could not be written;"
               " nothing of it could be kept.");
}

TEST (RecordingFailureReportWords, ARecordingBroughtBackIsAnEarlierSessionsOnlyWhenItWasWrittenBeforeTheBoot)
{
    // juce::Time counts months from zero, which is why the expected words name the month after the
    // number passed.
    const RecoveredRecordings::Recording recording{juce::File ("/music/Recordings/2026-12-16/Take 5.wav"),
                                                   juce::Time (2026, 11, 6, 14, 2),
                                                   20.5,
                                                   {}};
    const juce::String ended ("Brought back a recording of 20.50 s from 6 Dec 2026 14:02 that an earlier session left behind: \"/music/Recordings/2026-12-16/Take 5.wav\".");
    const juce::String mayRun ("Brought back a recording of 20.50 s from 6 Dec 2026 14:02 that no session was using any more (the one that recorded it may still be open): \"/music/Recordings/2026-12-16/Take 5.wav\".");

    // Only a boot strictly after the recording's time makes it an ended session's. A boot at the
    // same second, an earlier boot, or no boot all give the cautious words.
    const struct
    {
        const char* what;
        std::optional<juce::Time> bootedAt;
        const juce::String& expected;
    } cases[] = {
        {"written before this boot: its session ended", recording.recordedAt + juce::RelativeTime::seconds (1), ended},
        {"written since this boot: a host that kept it and moved on may still run", recording.recordedAt - juce::RelativeTime::hours (2), mayRun},
        {"written at the boot's second", recording.recordedAt, mayRun},
        {"no boot known", std::nullopt, mayRun},
    };

    for (const auto& c : cases)
        EXPECT_EQ (RecordingFailureReport::describeRecovered (recording, c.bootedAt), c.expected) << c.what;

    // Without a boot given, this machine's: the test seam's here.
    {
        // With no boot passed, describeRecovered reads the boot time this seam sets. One minute
        // after the recording gives "ended".
        OpenFileScan::ScopedBootTimeForTests boot (recording.recordedAt + juce::RelativeTime::minutes (1));
        EXPECT_EQ (RecordingFailureReport::describeRecovered (recording), ended);
    }

    // This seam lives to the end of the test. A boot a minute before the recording gives the
    // cautious words.
    OpenFileScan::ScopedBootTimeForTests boot (recording.recordedAt - juce::RelativeTime::minutes (1));
    EXPECT_EQ (RecordingFailureReport::describeRecovered (recording), mayRun);
}

TEST (RecordingFailureReportWords, ARecordingLeftWaitingGetsTheAdviceOfItsPlace)
{
    using Where = RecoveredRecordings::Waiting::Where;
    // The prefix every waiting recording shares, ending in a space before the advice of its place.
    const auto start = juce::String ("A recording of 20.50 s from 16 Dec 2026 14:02 waits in \"/tmp/Dravolune recording 5eed0042.wav\". ");

    const struct
    {
        Where where;
        const char* advice;
    } cases[] = {
        {Where::share, "It lies on a share without file locks, where the plug-in never takes it: it opens in any audio program, there or moved elsewhere."},
        // A restart may empty the temporary folder: no promise that it
        // brings the recording back, but what keeps it.
        {Where::localDisk, "This computer may empty that folder when it restarts: to keep the recording, copy it somewhere safe first;"
                           " it opens in any audio program. If it is still there after a restart, the next start brings it back as a take."},
    };

    for (const auto& c : cases)
    {
        // The last field is left empty: no file the recording would be renamed to.
        const RecoveredRecordings::Waiting waiting{juce::File ("/tmp/Dravolune recording 5eed0042.wav"), juce::Time (2026, 11, 16, 14, 2), 20.5, c.where, {}};
        const auto text = RecordingFailureReport::describeWaiting (waiting);
        EXPECT_EQ (text, start + c.advice);
        // Plain temporary files never get the sure promise of coming back, only "if it is still
        // there after a restart".
        EXPECT_FALSE (text.contains ("comes back as a take at the first start after")) << text;
    }

    // A hidden file beside the takes lies in no folder a restart empties.
    const RecoveredRecordings::Waiting hidden{juce::File ("/music/Recordings/2026-12-16/.Take 4.flac.part"), juce::Time (2026, 11, 16, 14, 2), 20.5, Where::localDisk, juce::File ("/music/Recordings/2026-12-16/Take 4.flac")};
    const auto text = RecordingFailureReport::describeWaiting (hidden);
    EXPECT_TRUE (text.contains ("Renamed \"Take 4.flac\" in the same folder")) << text;
    EXPECT_TRUE (text.endsWith ("The first start after this computer restarts makes it a take.")) << text;
    EXPECT_FALSE (text.contains ("empty that folder")) << text;
}

TEST (RecordingFailureReportWords, TheTitleNamesEveryKindOfNewsOnTheCard)
{
    using Kind = RecordingFailureReport::NewsKind;

    // Order and repeats do not change a title. Kinds are named in a fixed order: failed, silent,
    // brought back, waiting. They are joined by commas and a final "and" after "Recordings". A
    // single kind has its own title: failed is singular and silent reads "Recorded silence". No
    // kinds gives an empty title.
    const struct
    {
        std::vector<Kind> kinds;
        const char* title;
    } cases[] = {
        {{}, ""},
        {{Kind::failed}, "Recording failed"},
        {{Kind::broughtBack}, "Recordings brought back"},
        {{Kind::waiting}, "Recordings waiting"},
        {{Kind::failed, Kind::failed, Kind::failed}, "Recording failed"},
        {{Kind::broughtBack, Kind::waiting, Kind::waiting}, "Recordings brought back and waiting"},
        {{Kind::waiting, Kind::broughtBack}, "Recordings brought back and waiting"},
        {{Kind::failed, Kind::broughtBack}, "Recordings failed and brought back"},
        {{Kind::waiting, Kind::failed}, "Recordings failed and waiting"},
        {{Kind::waiting, Kind::broughtBack, Kind::failed, Kind::waiting}, "Recordings failed, brought back and waiting"},
        {{Kind::silent, Kind::silent}, "Recorded silence"},
        {{Kind::silent, Kind::failed}, "Recordings failed and silent"},
        {{Kind::waiting, Kind::silent, Kind::broughtBack}, "Recordings silent, brought back and waiting"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (RecordingFailureReport::title (c.kinds), c.title) << c.title;
}
