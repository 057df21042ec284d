// TapeTrack: the road of a sample from a stream to the audio thread, and its
// announcements. Message thread unless noted.

#include "engine/TapeTrack.h"

#include "engine/MessagePosts.h"
#include "engine/TapeTrackLoaderThread.h"

namespace
{
    bool isMessageThread()
    {
        return juce::MessageManager::existsAndIsCurrentThread();
    }

    constexpr float minimumSeconds = 0.01f;
} // namespace

bool TapeTrack::isSampleAcceptable (int channels, int frames, double rate) noexcept
{
    const auto duration = rate > 0.0 ? static_cast<float> (frames / rate) : 0.0f;
    return channels > 0 && frames > 0 && rate > 0.0 && duration >= minimumSeconds;
}

void TapeTrack::loadSample (std::unique_ptr<juce::InputStream>& streamToTake, const SampleLocation& newLocation)
{
    jassert (isMessageThread());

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

    sampleMissing.store (false);
    location = newLocation;
    locationHasPath.store (location.path.isNotEmpty());
    loading.store (location.scheme != SampleLocation::none);

    if (displayNameOverride.has_value() && location.scheme == SampleLocation::pack)
    {
        displayNameOverride.reset();
        listeners.call ([this] (Listener& l)
                        { l.displayNameChanged (*this); });
    }

    if (location.scheme == SampleLocation::none)
        locationDisplayName = {};

    if (location.scheme == SampleLocation::none || stream == nullptr)
    {
        // Supersede whatever the loader may still be decoding.
        loader->post (nullptr, location, generation);
        clearSample();

        if (location.scheme != SampleLocation::none)
            sampleLoadingFailed();

        return;
    }

    const auto name = location.getDisplayName();
    listeners.call ([this, &name] (Listener& l)
                    { l.sampleLoadingStarted (*this, name); });
    loader->post (std::move (stream), location, generation);
}

int TapeTrack::getSampleLoadGeneration() const
{
    const auto& sample = messageClip.reader.getSample();
    return sample != nullptr ? sample->loadGeneration : 0;
}

void TapeTrack::clearSample()
{
    auto empty = std::make_shared<SampleData>();
    empty->buffer.setSize (2, 0);
    empty->sampleRate = 44100.0;
    handOverSample (std::move (empty));
}

void TapeTrack::setLoadedSample (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    if (!isSampleAcceptable (buffer.getNumChannels(), buffer.getNumSamples(), sampleRate))
    {
        sampleLoadingFailed();
        return;
    }

    auto data = std::make_shared<SampleData>();
    data->buffer.makeCopyOf (buffer);
    data->sampleRate = sampleRate;
    handOverSample (std::move (data));
}

void TapeTrack::handOverSample (std::shared_ptr<SampleData> data)
{
    // Any thread but the audio thread: the message thread puts the sample into the clip.
    {
        const juce::SpinLock::ScopedLockType sl (handOverLock);
        std::swap (pendingSample, data);
    }

    // data now holds a sample that never went into the clip; it is freed here.
    data.reset();

    if (isMessageThread())
        installPendingSample();
    else
        triggerAsyncUpdate();
}

void TapeTrack::installPendingSample()
{
    std::shared_ptr<SampleData> incoming;

    {
        const juce::SpinLock::ScopedLockType sl (handOverLock);
        incoming = std::move (pendingSample);
    }

    // A decoded sample whose request was overtaken by a newer one is dropped.
    if (incoming == nullptr || (incoming->loadGeneration != 0 && incoming->loadGeneration != loadGeneration.load()))
        return;

    auto next = messageClip;
    next.reader = SampleReader (std::move (incoming)).withPitch (messageClip.reader.getPitch()).withReversed (messageClip.reader.isReversed());

    {
        const std::scoped_lock sl (messageClipLock);
        messageClip = std::move (next);
    }

    applyLoadedSample();

    // Announced from the timer, after whatever the caller still does.
    swapAnnouncementPending.store (true);
    triggerAsyncUpdate();
}

void TapeTrack::handleAsyncUpdate()
{
    clipHandOver.collectRetired();

    // A sample put into the clip is announced on the next round, so that a
    // load requested in between sees it in use but not yet announced.
    if (swapAnnouncementPending.exchange (false))
        clipLoaded (true, true);

    installPendingSample();
    handleRecordingRequests();
}

void TapeTrack::applyLoadedSample()
{
    // The clip is fitted to the sample in use (reset to it when asked) and published.
    auto next = messageClip;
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
        publishClip (std::move (next), ReadPosition::move);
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
    publishClip (std::move (next), ReadPosition::move);
}

void TapeTrack::clipLoaded (bool sampleSwapped, bool alreadyApplied)
{
    if (!isMessageThread())
    {
        MessagePosts::callAsync ([weak = juce::WeakReference<TapeTrack> (this), sampleSwapped, alreadyApplied]
                                 {
                                     if (auto* self = weak.get())
                                         self->clipLoaded (sampleSwapped, alreadyApplied); });
        return;
    }

    if (!alreadyApplied)
        applyLoadedSample();

    loading.store (false);
    locationDisplayName = location.getDisplayName();

    const auto reset = resetClipOnLoad.load();
    listeners.call ([this, reset, sampleSwapped] (Listener& l)
                    { l.sampleLoaded (*this, reset, sampleSwapped); });
}

void TapeTrack::sampleLoadingFailed()
{
    if (!isMessageThread())
    {
        MessagePosts::callAsync ([weak = juce::WeakReference<TapeTrack> (this)]
                                 {
                                     if (auto* self = weak.get())
                                         self->sampleLoadingFailed(); });
        return;
    }

    loading.store (false);
    sampleMissing.store (true);
    locationDisplayName = location.getDisplayName();

    const auto name = locationDisplayName;
    listeners.call ([this, &name] (Listener& l)
                    { l.sampleLoadingFailed (*this, name); });
}

void TapeTrack::reportLoadFailure (int generation)
{
    // Loader thread: announced on the message thread, and only when no newer
    // load was requested meanwhile.
    MessagePosts::callAsync ([weak = juce::WeakReference<TapeTrack> (this), generation]
                             {
                                 if (auto* self = weak.get())
                                     if (generation == self->loadGeneration.load())
                                         self->sampleLoadingFailed(); });
}
