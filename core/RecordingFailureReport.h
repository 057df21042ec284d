#pragma once

#include "core/RecordingLedger.h"
#include "engine/recovery/RecoveredRecordings.h"

#include <optional>
#include <vector>

/**
    The words that tell a musician about takes that failed: one paragraph per
    take, saying which track, why, whether it happened while recording or
    after the take was stopped, and what the track has now (the clip the take
    left with its length, the recorded input kept in place of a take file and
    where it is, with what of it the track plays and why it could not take it
    when it could not, or nothing, with the clip it had before), and the
    input the track did not record meanwhile (punches and seconds). A take
    recorded before a load replaced the clip is told as not placed, with
    where its file is kept. Input a
    track is losing while it records is told in the present ("Track 2 is
    not recording: ... Not recorded so far: 25 punches, 48.31 s of input.");
    a loss whose pass ended while its take's outcome is still to come, the
    track recording again in a later pass, is told of that pass, in the past
    ("Track 2's earlier recording pass failed: ... Not recorded in that
    pass: 1 punch, 2.00 s of input."); once the loss ended, the failed
    take's paragraph tells it in the past, or, where no take could tell it
    (no pass could be made), a paragraph of its own ("Track 2 could not
    record: ... Not recorded: 1 punch, 2.00 s of input."). A take that
    landed holding only silence from an input the host did not give is told
    with its track, its file and the bus ("Track 2's take "Take 5.flac"
    recorded only silence: it was armed on Input Bus 2, which the audio
    input does not give. ...").

    Every figure is in seconds with two decimals as the tape counter shows
    them. Any thread; allocates.
*/
namespace RecordingFailureReport
{
    juce::String compose (const std::vector<RecordingLedger::Failure>& failures);

    /** The paragraph of one failure, of input being lost (When::ongoing),
        of a loss no take told (When::inputLost), or of a take of silence
        from an unavailable input (silentInputBus). */
    juce::String describe (const RecordingLedger::Failure& failure);

    /** The paragraph of a recording a startup recovery brought back: its
        length, when it was recorded (local time), whose it was, and its
        whole file name, quoted as a kept take's. Whose: one last written
        before bootedAt (this machine's boot) was left by a session that
        has ended ("Brought back a recording of 20.50 s from 16 Dec 2026
        14:02 that an earlier session left behind: "/.../Take 5.wav"."); of
        any other, the recovery knows only that no session was using it any
        more, and the host that recorded it may still be running (a take it
        kept where it lay and moved on from): "... that no session was using
        any more (the one that recorded it may still be open): ...". No boot
        known: the latter. */
    juce::String describeRecovered (const RecoveredRecordings::Recording& recording, std::optional<juce::Time> bootedAt);

    /** As above, with this machine's boot (OpenFileScan::bootTime()). */
    juce::String describeRecovered (const RecoveredRecordings::Recording& recording);

    /** The paragraph of a recording a startup recovery left where it lies,
        since nothing proves that what made it ended: its length, when it
        was recorded, its whole file name, and what keeps it or what to do
        with it. On a local disk the temporary folder it lies in may be
        emptied when the computer restarts, before any start could take
        it: the card says to copy it somewhere safe first ("A recording of
        20.50 s from 16 Dec 2026 14:02 waits in "/tmp/Dravolune recording
        5eed0042.wav". This computer may empty that folder when it
        restarts: to keep the recording, copy it somewhere safe first. It
        opens in any audio program; one still there after a restart comes
        back as a take."). On a share the plug-in never takes it.
        A hidden file beside the takes (".Take 4.flac.part") is said to be
        hidden, how to see it, and the name that makes it a take
        ("Take 4.flac"). One the recovery took but could not bring back,
        since the recordings folder failed, is told with that folder and
        why, what keeps it and when it comes back ("... waits in
        "/tmp/Dravolune recording 5eed0042.wav". It could not be brought
        back: the recordings folder "/home/me/Music/Dravolune" could not be
        written (Permission denied). This computer may empty the folder it
        waits in when it restarts: to keep the recording, copy it somewhere
        safe first; it opens in any audio program. The next start that can
        write to the recordings folder brings it back as a take."). */
    juce::String describeWaiting (const RecoveredRecordings::Waiting& waiting);

    /** What a paragraph of the notice tells of. */
    enum class NewsKind
    {
        failed,      ///< a take that failed, or input being lost (describe())
        silent,      ///< a take that recorded only silence from an unavailable input (describe())
        broughtBack, ///< a recording a startup recovery brought back (describeRecovered())
        waiting      ///< a recording it left where it lies (describeWaiting())
    };

    /** The notice's title for the kinds of news on it (in any order, each
        any number of times): one kind alone has its own ("Recording
        failed", "Recorded silence", "Recordings brought back", "Recordings
        waiting"); several are named together in the order above
        ("Recordings brought back and waiting", "Recordings failed, silent,
        brought back and waiting"). None: "". */
    juce::String title (const std::vector<NewsKind>& kinds);

    /** A clip's length as the notice gives it: "1.03". */
    juce::String formatSeconds (double seconds);
} // namespace RecordingFailureReport
