#pragma once

#include "engine/SampleData.h"
#include "engine/SampleLocation.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class RecordingOwnership;
class TapeTrack;
class TrackClipRenderer;
class TrackLoaderThread;

/**
    The road of a track's sample from a stream to the audio thread: where the
    sample comes from (its location and the names it is shown by), the load
    requests (each one numbered; the result of an overtaken one is dropped),
    the loader thread that decodes them (TrackLoaderThread), the hand-over of
    a decoded sample to the message thread, which puts it into the clip
    (fitting the clip to it, or resetting the clip to it when asked) and
    publishes the clip, and the announcements of all this to the track's
    listeners.

    Thread contract
    - Message thread: loadSample(), clearSample(), useRecordedTakeFile(),
      followMovedSample(), the name setters, handlePendingSample() (from the
      track's timer) and the announcements (clipLoaded(),
      sampleLoadingFailed()).
    - Any thread but the audio thread: setLoadedSample() and handOverSample();
      elsewhere than on the message thread the sample goes into the clip from
      the track's next timer round. clipLoaded() and sampleLoadingFailed()
      post themselves to the message thread from other threads (through the
      track, so they do nothing once it is gone).
    - Loader thread: handOverSample(), reportLoadFailure() and
      reportFileNotFound().
    - Any thread: the flag getters and setResetClipOnLoad().
    - The file whose audio the clip holds is the track's in TrackPlayedFiles,
      on the message thread: it changes as a sample from another file goes
      into the clip (a load that succeeded, a take) or the clip is emptied,
      follows a recording that moved (followMovedSample()), and is dropped as
      the track goes; a load asked for, or one that failed, leaves it. A
      recording input the track asks for is held from the request on, before
      the loader reads it (TrackPlayedFiles::holdForRequest()): the hold goes
      when the load fails, another request (or a take) overtakes it, the
      recording moves, or the track goes, and stays with the file once its
      audio is in, for as long as a track plays it. A recording input the
      track comes to play is held while a track plays it: by the hold its
      take kept, the one its request took, or one taken as its audio goes in
      (TrackPlayedFiles::holdIfRecordingInput()).
    - The owner calls stopLoading() before it goes: it stops the loader thread
      and waits for it a short bounded time (a thread held in a read is left
      to end on its own); the audio thread never frees a sample.
*/
class TrackSampleLoader
{
public:
    TrackSampleLoader (TapeTrack& track, TrackClipRenderer& clip);
    ~TrackSampleLoader();

    /** What a load whose location cannot be opened (no stream) leaves in the
        clip. Its times and fades stay either way, and a stream that cannot be
        decoded leaves the whole clip as it was. */
    enum class FailedLoad
    {
        emptiesSample, // a location the state names: there is nothing of it to play
        keepsClip      // a user's choice, which the state takes only once its sample is in: the clip in use plays on
    };

    /** Hands a sample stream (possibly empty) for location to the loader.
        A file location without a stream (its file could not be opened) is
        looked for where a recovery moved it, of this process or another
        (RecoveredRecordings::loadNewMoves()), on the loader thread, and
        loaded from there; only when none did is the load failed as
        failedLoad says. Message thread. */
    void loadSample (std::unique_ptr<juce::InputStream>& stream, const SampleLocation& location,
                     FailedLoad failedLoad = FailedLoad::emptiesSample);

    /** Empties the clip's sample. Message thread. */
    void clearSample();

    /** Checks a decoded sample and puts a copy into the clip. Not the audio thread.

        hold: the process's hold on the file the location names (a take's
        recorded input kept where it lies, TrackRecorder::applyRecordedTake()).
        Given on the message thread, where the sample goes into the clip at
        once: from then on the track plays that file, and the hold is kept
        for as long as a track does (TrackPlayedFiles). A sample that cannot
        be used, or one put in from another thread, lets go of it (the
        track takes a hold of its own once the sample goes in). */
    void setLoadedSample (const juce::AudioBuffer<float>& buffer, double sampleRate,
                          std::shared_ptr<RecordingOwnership> hold = {});

    /** Announces a loaded sample on the message thread. */
    void clipLoaded (bool sampleSwapped, bool alreadyApplied);

    /** Announces a failed load on the message thread. */
    void sampleLoadingFailed();

    /** A recorded take file becomes the location, superseding whatever is
        still loading; its audio follows with setLoadedSample(). Message thread. */
    void useRecordedTakeFile (const juce::File& file);

    /** The sample in use (or on its way) now lies at newPlace: the same
        audio, moved there (a recording a recovery brought back from where
        the location named it). Only the location and the names it is shown
        by change; nothing is loaded again. Message thread. */
    void followMovedSample (const SampleLocation& newPlace);

    /** The track's timer: announces a sample put into the clip on the round
        before (unless a newer request is still loading: that one announces
        its own outcome), then puts in the one handed over since. Message thread. */
    void handlePendingSample();

    /** Stops the loader thread, waiting a bounded time for it
        (TrackLoaderThread::stopWaitMilliseconds). Message thread. */
    void stopLoading();

    /** Stopping several loaders at once: askLoaderToStop() on each first,
        then stopLoading (deadline) on each, so that they end together
        within one bound. */
    using StopDeadline = std::chrono::steady_clock::time_point;
    static StopDeadline makeStopDeadline();
    void askLoaderToStop();
    void stopLoading (StopDeadline deadline);

    void setDisplayNameOverride (std::optional<juce::String> name);
    void refreshLocationDisplayName();

    const SampleLocation& getLocation() const noexcept { return location; }
    juce::String getLocationDisplayName() const { return locationDisplayName; }
    std::optional<juce::String> getDisplayNameOverride() const { return displayNameOverride; }

    bool isLoading() const noexcept { return loading.load(); }
    int getLoadGeneration() const noexcept { return loadGeneration.load(); }
    int getSampleLoadGeneration() const;
    bool isSampleMissing() const noexcept { return sampleMissing.load(); }
    void setResetClipOnLoad (bool shouldReset) noexcept { resetClipOnLoad.store (shouldReset); }

    /** Whether decoded audio is usable as a sample (some channels, at least 10 ms). */
    static bool isSampleAcceptable (int channels, int frames, double rate) noexcept;

    //==============================================================================
    /** Offers a decoded sample to the message thread. Any thread but the audio thread. */
    void handOverSample (std::shared_ptr<SampleData> data);

    /** Loader thread: a failed load, announced on the message thread unless a newer one was requested. */
    void reportLoadFailure (int generation);

    /** Loader thread: the file a load names is gone and no recovery moved
        it; fails the load on the message thread as its request said,
        unless a newer one was requested. */
    void reportFileNotFound (int generation);

private:
    /** The file whose audio the clip holds now (none: no file's), counted in
        TrackPlayedFiles, and held while a track plays it when it is a
        recording input: by hold (a take's), else by one taken now. Message thread. */
    void setPlayedFile (const juce::String& path, std::shared_ptr<RecordingOwnership> hold = {});

    void announceLoadingStarted();

    void installPendingSample();
    void applyLoadedSample();

    TapeTrack& track;
    TrackClipRenderer& clip;
    std::unique_ptr<TrackLoaderThread> thread;

    std::atomic<bool> sampleMissing{false}, loading{false}, resetClipOnLoad{false};
    std::atomic<bool> locationHasPath{false};
    std::atomic<int> loadGeneration{0}; // counts load requests; results of older ones are dropped
    juce::String locationDisplayName;
    SampleLocation location;

    // Message thread: the file whose audio the clip holds, and what the
    // newest request leaves when its file is not found.
    juce::String playedFile;
    FailedLoad failedLoadOfRequest = FailedLoad::emptiesSample;
    std::shared_ptr<RecordingOwnership> holdOfSampleHandedOver; // setLoadedSample()'s, for the file it puts in
    std::shared_ptr<RecordingOwnership> holdOfRequest;          // the newest request's file, held from the request until its audio is in or it ends

    std::optional<juce::String> displayNameOverride;

    // Hand-over of decoded samples from the loader to the message thread.
    juce::SpinLock handOverLock;
    std::shared_ptr<SampleData> pendingSample;
    std::atomic<bool> swapAnnouncementPending{false};
    int swapAnnouncementGeneration = 0; // message thread: the request current when the sample went in

    JUCE_DECLARE_NON_COPYABLE (TrackSampleLoader)
};
