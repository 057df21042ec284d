#include "engine/TapeTrack.h"

#include "engine/RecordingTakeFileAllocator.h"
#include "engine/TapeRecordingSession.h"
#include "engine/TapeTrackLoaderThread.h"

#include <cmath>

namespace
{
    // Bound on clip times (seconds) read from a stored state: far beyond any
    // tape (900 s linear, clips reaching at most one loop past its end), small
    // enough that every position computed from it stays finite.
    constexpr float maxClipSeconds = 100000.0f;
    constexpr float minPitch = 1.0f / 256.0f;
    constexpr float maxPitch = 256.0f;

    float sanitiseTime (float seconds) noexcept
    {
        return std::isfinite (seconds) ? juce::jlimit (-maxClipSeconds, maxClipSeconds, seconds) : 0.0f;
    }

    float sanitiseFade (float seconds) noexcept
    {
        return seconds > 0.0f ? juce::jmin (seconds, maxClipSeconds) : 0.0f; // NaN gives 0
    }

    float sanitiseCurve (float curve) noexcept
    {
        return std::isfinite (curve) ? juce::jlimit (0.0f, 1.0f, curve) : (curve > 0.0f ? 1.0f : (curve < 0.0f ? 0.0f : 0.5f));
    }

    float sanitisePitch (float pitch) noexcept
    {
        return std::isfinite (pitch) ? juce::jlimit (minPitch, maxPitch, pitch) : 1.0f;
    }
} // namespace

//==============================================================================
void TapeTrack::GainRamp::advance (float newTarget, int numSamples, float& startValue, float& endValue) noexcept
{
    if (newTarget != target || std::isnan (newTarget) || std::isnan (target))
    {
        target = newTarget;
        remaining = length;
    }

    startValue = current;

    if (remaining >= 1)
    {
        const auto n = juce::jmin (remaining, numSamples);
        current += (target - current) * static_cast<float> (n) / static_cast<float> (remaining);
        remaining -= n;
    }

    if (remaining < 1)
        current = target;

    endValue = current;
}

//==============================================================================
TapeTrack::TapeTrack (int number)
    : TapeTrack (number, nullptr)
{
}

TapeTrack::TapeTrack (int number, TapeTransport& tapeTransport)
    : TapeTrack (number, &tapeTransport)
{
}

TapeTrack::TapeTrack (int number, TapeTransport* tapeTransport)
    : trackNumber (number)
    , chain (number)
    , transport (tapeTransport)
    , takeAllocator (RecordingTakeFileAllocator::getInstance())
{
    for (auto* buffer : {&renderScratch, &inputCopy, &driveSum, &headPart, &tailPart, &transitionPart})
        buffer->setSize (2, blockSize);

    // The output stage only shapes (atan (0.8 x)); its drive stays 0.
    outputSaturator.setDrive (0.0f, Saturator::Ramp::jump);

    recordingAnchor = makeRecordingAnchor();

    if (transport != nullptr)
        transport->addListener (this);

    loader = std::make_unique<LoaderThread> (*this);
}

TapeTrack::~TapeTrack()
{
    if (transport != nullptr)
        transport->removeListener (this);

    abandonTakeRenders();
    loader->stopLoading();
    cancelPendingUpdate();
    masterReference.clear();
}

void TapeTrack::addListener (Listener* listener)
{
    listeners.add (listener);
}

void TapeTrack::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

//==============================================================================
void TapeTrack::prepare (double sampleRate)
{
    chain.prepare (sampleRate);
    strip.prepare (sampleRate);

    const auto rampLength = juce::jmax (1, static_cast<int> (std::round (sampleRate * static_cast<double> (0.005f))));

    for (auto* ramp : {&playbackGain, &monitorGain})
    {
        ramp->current = ramp->target;
        ramp->remaining = 0;
        ramp->length = rampLength;
    }

    inputSaturator.prepare (sampleRate);
    outputSaturator.prepare (sampleRate);
}

//==============================================================================
void TapeTrack::setDrive (float drive) noexcept
{
    chain.setDrive (drive);
    inputSaturator.setDrive (drive);
}

void TapeTrack::notifyClipDataChanged()
{
    listeners.call ([this] (Listener& l)
                    { l.clipDataChanged (*this); });
}

void TapeTrack::requestTransition() noexcept
{
    requestedTransitionDuration.store (0.005f);
    transitionRequested.store (true);
}

void TapeTrack::setStart (float seconds)
{
    start.store (sanitiseTime (seconds));
    notifyClipDataChanged();
}

void TapeTrack::setEnd (float seconds)
{
    end.store (sanitiseTime (seconds));
    notifyClipDataChanged();
}

void TapeTrack::setOffset (float seconds)
{
    offset.store (sanitiseTime (seconds));
    requestTransition();
    notifyClipDataChanged();
}

void TapeTrack::setSourceLoopStart (float seconds)
{
    sourceLoopStart.store (sanitiseTime (seconds));
    reader.setLoopRegion (sourceLoopStart.load(), sourceLoopEnd.load());
    requestTransition();
    notifyClipDataChanged();
}

void TapeTrack::setSourceLoopEnd (float seconds)
{
    sourceLoopEnd.store (sanitiseTime (seconds));
    reader.setLoopRegion (sourceLoopStart.load(), sourceLoopEnd.load());
    requestTransition();
    notifyClipDataChanged();
}

void TapeTrack::setFadeIn (float seconds)
{
    fadeIn.store (sanitiseFade (seconds));
    notifyClipDataChanged();
}

void TapeTrack::setFadeOut (float seconds)
{
    fadeOut.store (sanitiseFade (seconds));
    notifyClipDataChanged();
}

void TapeTrack::setFadeInCurve (float curve)
{
    fadeInCurve.store (sanitiseCurve (curve));
    notifyClipDataChanged();
}

void TapeTrack::setFadeOutCurve (float curve)
{
    fadeOutCurve.store (sanitiseCurve (curve));
    notifyClipDataChanged();
}

void TapeTrack::setPitch (float newPitch)
{
    reader.setPitch (sanitisePitch (newPitch));
    requestTransition();
    notifyClipDataChanged();
}

void TapeTrack::setReversed (bool shouldBeReversed)
{
    if (clipReversed.load() == shouldBeReversed)
        return;

    clipReversed.store (shouldBeReversed);
    reader.setReversed (shouldBeReversed);
    requestTransition();
    listeners.call ([this, shouldBeReversed] (Listener& l)
                    { l.reversedChanged (*this, shouldBeReversed); });
}

void TapeTrack::setDisplayNameOverride (std::optional<juce::String> name)
{
    if (location.scheme == SampleLocation::pack)
        displayNameOverride.reset();
    else
        displayNameOverride = std::move (name);

    listeners.call ([this] (Listener& l)
                    { l.displayNameChanged (*this); });
}

void TapeTrack::refreshLocationDisplayName()
{
    const auto name = location.getDisplayName();

    if (name == locationDisplayName)
        return;

    locationDisplayName = name;
    listeners.call ([this] (Listener& l)
                    { l.sampleLoaded (*this, false, false); });
}

//==============================================================================
juce::AudioBuffer<float> TapeTrack::getMonoSampleCopy() const
{
    // Only the pointer is taken under the lock; the copy runs outside it.
    const auto sample = reader.getSample();

    if (sample == nullptr)
        return {};

    const auto& source = sample->buffer;
    const auto channels = source.getNumChannels();
    const auto frames = source.getNumSamples();

    juce::AudioBuffer<float> result (1, frames);
    result.clear();

    if (channels == 1)
    {
        result.copyFrom (0, 0, source, 0, 0, frames);
    }
    else if (channels > 1)
    {
        for (int c = 0; c < channels; ++c)
            result.addFrom (0, 0, source, c, 0, frames, 1.0f / static_cast<float> (channels));
    }

    if (clipReversed.load())
        result.reverse (0, frames);

    return result;
}
