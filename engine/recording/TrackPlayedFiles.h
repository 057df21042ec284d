#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class RecordingOwnership;

/**
    The files the tracks of the process play, every instance's, counted per
    path (the file whose audio a track's clip holds), and the holds on the
    recorded inputs kept where they lie (TakeCapture) that last as long as a
    track plays them.

    A recorded input kept in the temporary folder stays held by the process
    (RecordingOwnership: no other process's recovery takes a file a track
    plays), but no longer than that: once the last track playing it plays
    another file's audio, or none, or goes, its hold is let go of (a load
    asked for, or one that failed, changes nothing), so that a long session
    never runs out of descriptors. A hold comes with the track that just
    took its file, once its audio is in the clip and the track plays the
    file, whatever brought the track there: the recorder hands over the hold
    its take kept (TrackSampleLoader::setLoadedSample(), for
    TrackRecorder::applyRecordedTake()), and a track that comes to play such
    a file again from its name (a redo, an undo back to it, a state, patch
    or cassette that names it, a find) hands over the one it took as it
    asked for the file (holdForRequest(): RecordingOwnership::holdPlayed()),
    kept by the track's loader while the load is under way, so that no
    other process's recovery moves the file before its audio is in
    (holdIfRecordingInput() takes one as the audio goes in when none could
    be taken then). A hold for a file that no track plays is let go of at
    once, since nothing would ever let go of it later.

    Thread contract: any thread but the audio thread (a lock, and a hold let
    go of closes a descriptor). The tracks call holdForRequest(), startPlaying(),
    holdIfRecordingInput() and stopPlaying() from the message thread as the
    file they play changes (TrackSampleLoader), and stopPlaying() as they go.
*/
namespace TrackPlayedFiles
{
    /** A track now plays path's audio (a full path). */
    void startPlaying (const juce::String& path);

    /** A track no longer plays path's audio (it plays another, or none, or it went). */
    void stopPlaying (const juce::String& path);

    /** Keeps hold on path's file while a track plays it; lets go of it at
        once when none does (see above). */
    void holdWhilePlayed (const juce::String& path, std::shared_ptr<RecordingOwnership> hold);

    /** Whether path names a recording input that a recovery may take: a
        capture's name ("Dravolune recording *.wav", RecordingRecovery), in
        whatever folder (the temporary folder is each process's own). */
    bool isRecordingInput (const juce::String& path);

    /** A track plays path: when it names a recording input that nothing of
        this process holds yet, holds it while a track plays it
        (RecordingOwnership::holdPlayed(): none when another process holds
        it). Opens the file. */
    void holdIfRecordingInput (const juce::String& path);

    /** A track asks for path's audio (a load requested, before the file is
        read): when it names a recording input, the hold the track keeps
        while the load is under way (RecordingOwnership::holdPlayed(), or
        the one a track playing it keeps already: none when another process
        holds it). The track hands it to holdWhilePlayed() once the audio
        went into its clip, and lets go of it when the load fails or another
        request overtakes it. Opens the file. */
    std::shared_ptr<RecordingOwnership> holdForRequest (const juce::String& path);

    /** The tracks playing path right now. */
    int countPlaying (const juce::String& path);

    /** The holds kept right now, for every path. */
    int countHolds();
} // namespace TrackPlayedFiles
