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
    const auto sample = reader.getSample();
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
    {
        const juce::SpinLock::ScopedLockType sl (handOverLock);
        std::swap (pendingSample, data);
    }

    newSampleReady.store (true);
    // data now holds a sample the audio thread never took; it is freed here.
}

void TapeTrack::takeNewSample() noexcept
{
    // Audio thread. Never waits: when the slot is busy, the sample is taken next block.
    if (!newSampleReady.load())
        return;

    {
        const juce::SpinLock::ScopedTryLockType tl (handOverLock);

        // The sample replaced last time must have been freed (on the message
        // thread) before another one can be swapped in.
        if (!tl.isLocked() || retiredSample != nullptr)
            return;

        newSampleReady.store (false);

        auto incoming = std::move (pendingSample);

        if (incoming == nullptr)
            return;

        reader.swapSample (incoming);
        retiredSample = std::move (incoming);
    }

    applyLoadedSample();
    swapAnnouncementPending.store (true);
    triggerAsyncUpdate();
}

void TapeTrack::handleAsyncUpdate()
{
    std::shared_ptr<SampleData> old;

    {
        const juce::SpinLock::ScopedLockType sl (handOverLock);
        old = std::move (retiredSample);
    }

    old.reset();

    if (swapAnnouncementPending.exchange (false))
        clipLoaded (true, true);

    handleRecordingRequests();
}

void TapeTrack::applyLoadedSample() noexcept
{
    const auto n = reader.getLengthInSeconds();

    if (resetClipOnLoad.exchange (false))
    {
        if (!locationHasPath.load())
            start.store (0.0f);

        offset.store (start.load());
        end.store (start.load() + n);
        sourceLoopStart.store (0.0f);
        sourceLoopEnd.store (n);
        fadeIn.store (0.0f);
        fadeOut.store (0.0f);
        fadeInCurve.store (0.5f);
        fadeOutCurve.store (0.5f);
        reader.setPitch (1.0f);
    }

    auto loopStart = sourceLoopStart.load();
    auto loopEnd = sourceLoopEnd.load();

    if (n < minimumSeconds)
    {
        // Nothing to read: the reader gets an empty region, but the clip keeps
        // its own loop region for the next sample (an undone removal, say).
        reader.setLoopRegion (0.0f, 0.0f);
        reader.setReversed (clipReversed.load());
        requestTransition();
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

    sourceLoopStart.store (loopStart);
    sourceLoopEnd.store (loopEnd);

    if (n >= minimumSeconds && end.load() - start.load() < minimumSeconds)
        end.store (start.load() + minimumSeconds);

    reader.setLoopRegion (loopStart, loopEnd);
    reader.setReversed (clipReversed.load());
    requestTransition();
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
