#pragma once

#include "engine/ClipState.h"
#include "engine/TakeFailure.h"

#include <juce_core/juce_core.h>

#include <array>
#include <deque>
#include <optional>
#include <vector>

/** What recording did to each track's clip and is not committed yet: the
    takes in flight (begun and not landed in the track's clip) with the
    recording they belong to, and the clip the landed takes left.

    A recording is one stretch of the transport recording, from its start to
    its stop; a take belongs to the recording that ran when it began. A
    track's takes land in the order they began, so a track's takes of an
    earlier recording land before those of a later one. Once a recording
    stopped, each track's change commits as soon as its takes of that
    recording all landed (landedChanges()), without waiting for the other
    tracks; while it records, what landed waits for the stop.

    Thread contract: message thread only (the tracks announce their takes
    there). */
class RecordingLedger
{
public:
    static constexpr int numTracks = 4;

    /** The transport started recording: takes that begin from now on belong
        to this recording. Again while it runs: nothing (a track may begin its
        take before the transport's news of the start arrives). */
    void recordingStarted() noexcept;

    /** The transport stopped recording. Takes that begin after it (a pass
        the message thread heard of only at the stop) still belong to it. */
    void recordingStopped() noexcept;

    /** A track's take began. A track may have several takes in flight (one
        ended and rendering while the next records). */
    void takeStarted (int track);

    /** A track's oldest take in flight landed, with the clip it left and
        whether it kept any audio (one that kept nothing leaves the clip as
        it was); false when no take of it was in flight. */
    bool takeFinished (int track, const ClipState& after, bool keptAudio);

    /** Whether some take of the track began and has not landed yet. */
    bool isCapturing (int track) const noexcept;
    bool isAnyCapturing() const noexcept;

    /** What a track's takes of one recording left: the clip after the last
        of them, and whether any of them kept audio (only those may set the
        length of the tape). */
    struct Change
    {
        int track = 0;
        int recording = 0;
        ClipState after;
        bool keptAudio = false;
    };

    /** The changes ready to commit, by recording and then track: their
        recording stopped and the track has no take of it in flight. They
        stay until committed(). */
    std::vector<Change> landedChanges() const;

    /** The track's ready change was committed (or dropped): forgotten. */
    void committed (int track);

    /** Whether the recording stopped and every take that began in it landed. */
    bool hasLanded (int recording) const noexcept;

    /** The recording running now or, once it stopped, the last one (0 before any). */
    int getLatestRecording() const noexcept { return latestRecording; }

    /** A take that failed, on its track (1 to 4). */
    struct Failure : TakeFailure
    {
        int track = 0;
    };

    /** A load replaced the clips: every take in flight and every change not
        committed yet is forgotten, and the recording is over (none of them
        may become an undo step that would rewrite what was loaded). The
        tracks announce the ends of those takes as takes from before the
        load, which change nothing. */
    void forgetAll() noexcept;

private:
    struct Track
    {
        std::deque<int> inFlight;     // the recording of each take begun and not landed, oldest first
        std::optional<Change> landed; // what the landed takes of its oldest recording left
    };

    static bool isTrackNumber (int track) noexcept { return track >= 1 && track <= numTracks; }
    bool isStopped (int recording) const noexcept { return recording < latestRecording || !recordingRuns; }

    std::array<Track, numTracks> tracks;
    int latestRecording = 0;
    bool recordingRuns = false;
};
