#pragma once

#include "engine/ClipState.h"
#include "engine/recording/TakeFailure.h"

#include <juce_core/juce_core.h>

#include <array>
#include <deque>
#include <optional>
#include <vector>

/** What recording does to each track's clip: the takes in flight (begun and
    not landed in the track's clip) with the recording they belong to, and
    what the landed takes of the latest recording left.

    A recording is one stretch of the transport recording, from its start to
    its stop; a take belongs to the recording that ran when it began. A
    track's takes land in the order they began. A take that lands becomes
    the track's clip at once, and the processor commits it into the state at
    once too (takeFinished() gives the change to commit), while the
    transport records on or not: from its landing on, the track plays, the
    tree holds and a host saves one clip.

    The latest recording is over once it stopped and every take that began
    in it landed. Until then its landed takes are remembered: the kept ones'
    reach sets the tape's length after a recording that defines it
    (latestKeptEnd()), and a load that ends the recording names those it
    does not hold (forgetAll()).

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

    /** What a landed take left on its track: the clip after it, and whether
        it kept any audio (one that kept nothing leaves the clip as it was;
        only one that kept audio may set the length of the tape). */
    struct Change
    {
        int track = 0;
        int recording = 0;
        ClipState after;
        bool keptAudio = false;
    };

    /** A track's oldest take in flight landed, with the clip it left: the
        change to commit now; nothing when no take of it was in flight. */
    std::optional<Change> takeFinished (int track, const ClipState& after, bool keptAudio);

    /** Whether some take of the track began and has not landed yet. */
    bool isCapturing (int track) const noexcept;
    bool isAnyCapturing() const noexcept;

    /** Whether the recording stopped and every take that began in it landed. */
    bool hasLanded (int recording) const noexcept;

    /** The recording running now or, once it stopped, the last one (0 before any). */
    int getLatestRecording() const noexcept { return latestRecording; }

    /** Where on the tape the landed takes of the latest recording that kept
        audio end, the furthest of them; nothing when none kept audio. */
    std::optional<float> latestKeptEnd() const noexcept;

    /** A take that failed, on its track (1 to 4); or, with silentInputBus
        set, a take that landed as any take does but holds only silence: it
        was armed on that input bus (1 to 4) and the host gave the bus at no
        moment of it. takeName: that take's file name ("Take 5.flac"), or
        empty when its clip names no file. */
    struct Failure : TakeFailure
    {
        int track = 0;
        int silentInputBus = 0;
        juce::String takeName;
    };

    /** A take that landed in a recording a load ended, and the file it left the track playing. */
    struct LandedTake
    {
        int track = 0;
        juce::File file;
    };

    /** A load replaced the clips: every take in flight is forgotten and the
        recording is over (no take of it may become an undo step that would
        rewrite what was loaded; the tracks announce the ends of those takes
        as takes from before the load, which change nothing). Returns the
        takes that landed, kept audio and were committed in the latest
        recording while it was not over (the transport still recorded, or a
        take of it was on its way): the load ends that recording, so what it
        does not hold of them was never placed on what it loaded. */
    std::vector<LandedTake> forgetAll();

private:
    struct Track
    {
        std::deque<int> inFlight;     // the recording of each take begun and not landed, oldest first
        std::optional<Change> latest; // what the landed takes of the latest recording left
    };

    static bool isTrackNumber (int track) noexcept { return track >= 1 && track <= numTracks; }
    bool isStopped (int recording) const noexcept { return recording < latestRecording || !recordingRuns; }

    std::array<Track, numTracks> tracks;
    int latestRecording = 0;
    bool recordingRuns = false;
};
