#include "engine/TrackSampleLoader.h"

#include "engine/MessagePosts.h"
#include "engine/TapeTrack.h"
#include "engine/TrackClipRenderer.h"
#include "engine/TrackLoaderThread.h"
#include "engine/recording/TrackPlayedFiles.h"

#include <utility>

namespace
{
    constexpr float minimumSeconds = 0.01f;
} // namespace

TrackSampleLoader::TrackSampleLoader (TapeTrack& owner, TrackClipRenderer& clipRenderer)
    : track (owner)
    , clip (clipRenderer)
    , thread (std::make_unique<TrackLoaderThread> (*this, owner.getTrackNumber()))
{
}

TrackSampleLoader::~TrackSampleLoader()
{
    stopLoading();
    holdOfRequest.reset();
    setPlayedFile ({});
}

void TrackSampleLoader::setPlayedFile (const juce::String& path, std::shared_ptr<RecordingOwnership> hold)
{
    if (path != playedFile)
    {
        // The new file counted before the old one goes: a track that stays
        // on its file never lets go of the hold on it.
        TrackPlayedFiles::startPlaying (path);
        TrackPlayedFiles::stopPlaying (playedFile);
        playedFile = path;
    }

    // The file is held while a track plays it, whatever brought the track
    // to it: the hold its take kept, or one taken now (a recording input
    // loaded from its name: a redo, a state, a find...).
    if (hold != nullptr)
        TrackPlayedFiles::holdWhilePlayed (playedFile, std::move (hold));
    else
        TrackPlayedFiles::holdIfRecordingInput (playedFile);
}

void TrackSampleLoader::stopLoading()
{
    thread->stopLoading();
}

TrackSampleLoader::StopDeadline TrackSampleLoader::makeStopDeadline()
{
    return StopDeadline::clock::now() + std::chrono::milliseconds (TrackLoaderThread::stopWaitMilliseconds);
}

void TrackSampleLoader::askLoaderToStop()
{
    thread->askToStop();
}

void TrackSampleLoader::stopLoading (StopDeadline deadline)
{
    thread->stopLoading (deadline);
}

bool TrackSampleLoader::isSampleAcceptable (int channels, int frames, double rate) noexcept
{
    const auto duration = rate > 0.0 ? static_cast<float> (frames / rate) : 0.0f;
    return channels > 0 && frames > 0 && rate > 0.0 && duration >= minimumSeconds;
}

void TrackSampleLoader::loadSample (std::unique_ptr<juce::InputStream>& streamToTake, const SampleLocation& newLocation,
                                    FailedLoad failedLoad)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    auto stream = std::move (streamToTake);
    const auto generation = ++loadGeneration;

    // The sample in use, fully loaded: only the clip settings are applied again.
    // (While the same location is still loading it is loaded anew below, so
    // success is never announced before the audio has arrived.)
    if (newLocation == location && !sampleMissing.load() && !loading.load())
    {
        clipLoaded (false, false);
        return;
    }

    // The file asked for is held from now on when it is a recording input,
    // before the loader reads a byte of it: no other process's recovery
    // moves it while its audio is on its way. The hold of a request this
    // one overtakes goes (after: one of the same file is shared).
    holdOfRequest = newLocation.scheme == SampleLocation::file ? TrackPlayedFiles::holdForRequest (newLocation.path) : nullptr;

    sampleMissing.store (false);
    location = newLocation;
    locationHasPath.store (location.path.isNotEmpty());
    loading.store (location.scheme != SampleLocation::none);

    if (displayNameOverride.has_value() && location.scheme == SampleLocation::pack)
    {
        displayNameOverride.reset();
        track.listeners.call ([this] (TapeTrack::Listener& l)
                              { l.displayNameChanged (track); });
    }

    if (location.scheme == SampleLocation::none)
        locationDisplayName = {};

    // A file that cannot be opened may be a recording a recovery moved (of
    // this process or another): the loader asks where it went, off the
    // message thread, and loads it from there or reports it missing.
    if (stream == nullptr && location.scheme == SampleLocation::file && juce::File::isAbsolutePath (location.path))
    {
        failedLoadOfRequest = failedLoad;
        announceLoadingStarted();
        thread->post (nullptr, location, generation, TrackLoaderThread::NoStream::findMovedFile);
        return;
    }

    if (location.scheme == SampleLocation::none || stream == nullptr)
    {
        // Supersede whatever the loader may still be decoding.
        thread->post (nullptr, location, generation);

        if (location.scheme == SampleLocation::none)
        {
            clearSample();
            return;
        }

        // A location that cannot be opened brings no sample to reset the clip
        // to: the clip's times and fades stay the ones the tree holds, for
        // whatever sample the track is given next (a found file, an undone
        // load). A user's choice leaves its sample in place too, as a stream
        // that cannot be decoded does: the tree keeps the clip the track
        // plays until a load succeeds. A location the tree names leaves
        // nothing to play.
        resetClipOnLoad.store (false);

        if (failedLoad == FailedLoad::emptiesSample)
            clearSample();

        sampleLoadingFailed();
        return;
    }

    announceLoadingStarted();
    thread->post (std::move (stream), location, generation);
}

void TrackSampleLoader::announceLoadingStarted()
{
    const auto name = location.getDisplayName();
    track.listeners.call ([this, &name] (TapeTrack::Listener& l)
                          { l.sampleLoadingStarted (track, name); });
}

int TrackSampleLoader::getSampleLoadGeneration() const
{
    const auto& sample = clip.getMessageClip().reader.getSample();
    return sample != nullptr ? sample->loadGeneration : 0;
}

void TrackSampleLoader::clearSample()
{
    auto empty = std::make_shared<SampleData>();
    empty->buffer.setSize (2, 0);
    empty->sampleRate = 44100.0;
    handOverSample (std::move (empty));
}

void TrackSampleLoader::setLoadedSample (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                         std::shared_ptr<RecordingOwnership> hold)
{
    const auto onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    jassert (hold == nullptr || onMessageThread);

    // A sample that cannot be used lets go of the hold as the call returns.
    if (!isSampleAcceptable (buffer.getNumChannels(), buffer.getNumSamples(), sampleRate))
    {
        sampleLoadingFailed();
        return;
    }

    auto copy = SampleMemory::copyOf (buffer);
    auto data = std::make_shared<SampleData>();
    data->buffer = std::move (copy.buffer);
    data->memory = std::move (copy.memory);
    data->sampleRate = sampleRate;

    // On the message thread the sample goes into the clip now, and the track
    // plays the location's file (installPendingSample()): the hold stays
    // with that file for as long as a track plays it. Elsewhere it is let go
    // of as the call returns.
    if (onMessageThread)
        holdOfSampleHandedOver = std::move (hold);

    handOverSample (std::move (data));
    holdOfSampleHandedOver.reset();
}

void TrackSampleLoader::handOverSample (std::shared_ptr<SampleData> data)
{
    // Any thread but the audio thread: the message thread puts the sample into the clip.
    {
        const juce::SpinLock::ScopedLockType sl (handOverLock);
        std::swap (pendingSample, data);
    }

    // data now holds a sample that never went into the clip; it is freed here.
    data.reset();

    if (juce::MessageManager::existsAndIsCurrentThread())
        installPendingSample();
    else
        track.triggerAsyncUpdate();
}

void TrackSampleLoader::installPendingSample()
{
    std::shared_ptr<SampleData> incoming;

    {
        const juce::SpinLock::ScopedLockType sl (handOverLock);
        incoming = std::move (pendingSample);
    }

    // A decoded sample whose request was overtaken by a newer one is dropped.
    if (incoming == nullptr || (incoming->loadGeneration != 0 && incoming->loadGeneration != loadGeneration.load()))
        return;

    // The track plays this file's audio from now on (none: no file's),
    // held by the hold its take kept or the one taken as it was asked for.
    // Whatever comes into the clip ends the request's hold: the request's
    // own sample hands it over, and anything else (an emptied clip, a
    // take's sample) came because the request failed or was overtaken.
    const auto fromFile = location.scheme == SampleLocation::file && incoming->buffer.getNumSamples() > 0;
    auto requested = std::exchange (holdOfRequest, nullptr);
    auto hold = holdOfSampleHandedOver != nullptr ? std::move (holdOfSampleHandedOver) : std::move (requested);
    setPlayedFile (fromFile ? location.path : juce::String(), fromFile ? std::move (hold) : nullptr);
    hold.reset();

    auto next = clip.getMessageClip();
    next.reader = SampleReader (std::move (incoming)).withPitch (next.reader.getPitch()).withReversed (next.reader.isReversed());
    clip.setMessageClip (std::move (next));

    applyLoadedSample();

    // Announced from the timer, after whatever the caller still does.
    swapAnnouncementGeneration = loadGeneration.load();
    swapAnnouncementPending.store (true);
    track.triggerAsyncUpdate();
}

void TrackSampleLoader::handlePendingSample()
{
    // A sample put into the clip is announced on the next round, so that a
    // load requested in between sees it in use but not yet announced. A
    // request made since that is still on its way is not ended by it: its
    // own outcome (its sample, or its failure) is announced when it comes.
    if (swapAnnouncementPending.exchange (false))
    {
        const auto overtaken = swapAnnouncementGeneration != loadGeneration.load() && loading.load();

        if (!overtaken)
            clipLoaded (true, true);
    }

    installPendingSample();
}

void TrackSampleLoader::applyLoadedSample()
{
    // The clip is fitted to the sample in use (reset to it when asked) and published.
    auto next = clip.getMessageClip();
    const auto n = next.reader.getLengthInSeconds();

    if (resetClipOnLoad.exchange (false))
    {
        if (!locationHasPath.load())
            next.start = 0.0f;

        next.offset = next.start;
        next.end = next.start + n;
        next.sourceLoopStart = 0.0f;
        next.sourceLoopEnd = n;
        next.fadeIn = 0.0f;
        next.fadeOut = 0.0f;
        next.fadeInCurve = 0.5f;
        next.fadeOutCurve = 0.5f;
        next.reader = next.reader.withPitch (1.0f);
    }

    auto loopStart = next.sourceLoopStart;
    auto loopEnd = next.sourceLoopEnd;

    if (n < minimumSeconds)
    {
        // Nothing to read: the reader gets an empty region, but the clip keeps
        // its own loop region for the next sample (an undone removal, say).
        next.reader = next.reader.withLoopRegion (0.0f, 0.0f);
        clip.publish (std::move (next), TrackClipRenderer::ReadPosition::move);
        return;
    }

    if (loopEnd - loopStart < minimumSeconds)
    {
        loopStart = 0.0f;
        loopEnd = n;
    }
    else
    {
        loopStart = juce::jlimit (0.0f, n, loopStart);
        loopEnd = juce::jlimit (0.0f, n, loopEnd);

        if (loopEnd - loopStart < minimumSeconds)
        {
            loopStart = 0.0f;
            loopEnd = n;
        }
    }

    next.sourceLoopStart = loopStart;
    next.sourceLoopEnd = loopEnd;

    if (next.end - next.start < minimumSeconds)
        next.end = next.start + minimumSeconds;

    next.reader = next.reader.withLoopRegion (loopStart, loopEnd);
    clip.publish (std::move (next), TrackClipRenderer::ReadPosition::move);
}

void TrackSampleLoader::clipLoaded (bool sampleSwapped, bool alreadyApplied)
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        MessagePosts::callAsync ([self = track.getPostedTrack(), sampleSwapped, alreadyApplied]
                                 { self.call ([&] (TapeTrack& t)
                                              { t.clipLoaded (sampleSwapped, alreadyApplied); }); });
        return;
    }

    if (!alreadyApplied)
        applyLoadedSample();

    loading.store (false);
    locationDisplayName = location.getDisplayName();

    const auto reset = resetClipOnLoad.load();
    track.listeners.call ([this, reset, sampleSwapped] (TapeTrack::Listener& l)
                          { l.sampleLoaded (track, reset, sampleSwapped); });
}

void TrackSampleLoader::sampleLoadingFailed()
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        MessagePosts::callAsync ([self = track.getPostedTrack()]
                                 { self.call ([] (TapeTrack& t)
                                              { t.sampleLoadingFailed(); }); });
        return;
    }

    // The request failed: its hold goes.
    holdOfRequest.reset();
    loading.store (false);
    sampleMissing.store (true);
    locationDisplayName = location.getDisplayName();

    const auto name = locationDisplayName;
    track.listeners.call ([this, &name] (TapeTrack::Listener& l)
                          { l.sampleLoadingFailed (track, name); });
}

void TrackSampleLoader::reportLoadFailure (int generation)
{
    // Loader thread: announced on the message thread, and only when no newer
    // load was requested meanwhile.
    MessagePosts::callAsync ([self = track.getPostedTrack(), generation]
                             { self.call ([&] (TapeTrack& t)
                                          {
                                              if (generation == t.getLoadGeneration())
                                                  t.sampleLoadingFailed(); }); });
}

void TrackSampleLoader::reportFileNotFound (int generation)
{
    // Loader thread: the file a location names is gone, and no recovery
    // moved it. As for a location that cannot be opened: its times and fades
    // stay, a user's choice keeps the clip in use, and a location the tree
    // names leaves nothing to play.
    MessagePosts::callAsync ([self = track.getPostedTrack(), generation]
                             { self.call ([&] (TapeTrack& t)
                                          {
                                              auto& loader = t.sampleLoader;

                                              if (generation != loader.getLoadGeneration())
                                                  return;

                                              loader.resetClipOnLoad.store (false);

                                              if (loader.failedLoadOfRequest == FailedLoad::emptiesSample)
                                                  loader.clearSample();

                                              loader.sampleLoadingFailed(); }); });
}

void TrackSampleLoader::useRecordedTakeFile (const juce::File& file)
{
    // Supersede whatever the loader may still be decoding for this track,
    // and let go of what it held for it.
    ++loadGeneration;
    holdOfRequest.reset();
    location = SampleLocation (SampleLocation::file, {}, file.getFullPathName(), file.getLastModificationTime());
    locationHasPath.store (true);
    locationDisplayName = location.getDisplayName();
    sampleMissing.store (false);
    loading.store (false);
}

void TrackSampleLoader::followMovedSample (const SampleLocation& newPlace)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    // A load on its way keeps its number: what it decodes from the stream it
    // opened before the move is the audio that now lies at newPlace. The
    // file played moves with it only when it is this one.
    const auto playsIt = location.scheme == SampleLocation::file && playedFile.isNotEmpty() && playedFile == location.path;
    location = newPlace;

    // A load on its way held the former place, where nothing lies now.
    holdOfRequest.reset();

    if (playsIt)
        setPlayedFile (newPlace.scheme == SampleLocation::file ? newPlace.path : juce::String());

    locationHasPath.store (location.path.isNotEmpty());

    if (!loading.load())
        refreshLocationDisplayName();
}

void TrackSampleLoader::setDisplayNameOverride (std::optional<juce::String> name)
{
    if (location.scheme == SampleLocation::pack)
        displayNameOverride.reset();
    else
        displayNameOverride = std::move (name);

    track.listeners.call ([this] (TapeTrack::Listener& l)
                          { l.displayNameChanged (track); });
}

void TrackSampleLoader::refreshLocationDisplayName()
{
    const auto name = location.getDisplayName();

    if (name == locationDisplayName)
        return;

    locationDisplayName = name;
    track.listeners.call ([this] (TapeTrack::Listener& l)
                          { l.sampleLoaded (track, false, false); });
}
