#pragma once

#include "engine/ClipState.h"
#include "engine/TakeFailure.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

/** What recording did to each track's clip since the last commit: the clip
    before the track's first take and after its last one, so that all
    recorded tracks commit as one undo step once recording is over.

    Thread contract: message thread only (the tracks announce their takes
    there). */
class RecordingLedger
{
public:
    static constexpr int numTracks = 4;

    /** A track's take began; the first one that began while none was in
        flight keeps the clip as it was. A track may have several takes in
        flight (one ended and rendering while the next records). */
    void takeStarted (int track, const ClipState& before);

    /** A track's take ended, with the clip it left and whether it kept any
        audio (one that kept nothing leaves the clip as it was); false when
        no take of it had begun. */
    bool takeFinished (int track, const ClipState& after, bool keptAudio);

    /** Whether some take of the track began and is not in its clip yet. */
    bool isCapturing (int track) const noexcept;
    bool isAnyCapturing() const noexcept;

    /** Recording stopped: a commit is owed once every take is in. */
    void setCommitOwed (bool owed) noexcept { commitOwed = owed; }
    bool isCommitOwed() const noexcept { return commitOwed; }

    /** keptAudio: some take of the track since the last commit kept audio
        (only those may set the length of the tape). */
    struct Change
    {
        int track = 0;
        ClipState before, after;
        bool keptAudio = false;
    };

    /** A take that failed, on its track (1 to 4). */
    struct Failure : TakeFailure
    {
        int track = 0;
    };

    /** The recorded changes since the last call, which forgets them. */
    std::vector<Change> takeChanges();

    /** A load replaced the clips: every take in flight and every change not
        committed yet is forgotten (none of them may become an undo step
        that would rewrite what was loaded). The tracks announce the ends
        of those takes as takes from before the load, which change nothing. */
    void forgetAll();

private:
    struct Track
    {
        ClipState capturedBefore; // while takes run
        int capturing = 0;        // takes begun and not finished
        ClipState before, after;  // since the last commit
        bool changed = false;
        bool keptAudio = false;
    };

    static bool isTrackNumber (int track) noexcept { return track >= 1 && track <= numTracks; }

    std::array<Track, numTracks> tracks;
    bool commitOwed = false;
};
