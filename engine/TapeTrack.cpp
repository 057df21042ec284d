/*
 * Runs one tape track: it keeps the clip as edited on the message thread, sanitises every value
 * set on it, publishes the result to clipRenderer and tells listeners. Most setters go through
 * getClip and setClip, which re-sanitise the whole clip and decide whether the read position
 * moves; setOffset, the loop-region setters, setPitch and setReversed publish directly and always
 * move it. Construction registers with the transport when one is given, and destruction first
 * stops message-thread calls, then unregisters and closes the takes and the sample loader. prepare
 * sets the playback and monitor gain ramps to the shared crossfade time, and transport jumps go to
 * both recorder and renderer.
 */
#include "engine/TapeTrack.h"

#include "engine/OfflineClipRenderer.h"
#include "engine/TapeTiming.h"

#include <cmath>
#include <utility>

namespace
{
    // Bound on clip times (seconds) read from a stored state: far beyond any
    // tape (900 s linear, clips reaching at most one loop past its end), small
    // enough that every position computed from it stays finite.
    constexpr float maxClipSeconds = 100000.0f;
    // Pitch is held within 1/256 to 256.
    constexpr float minPitch = 1.0f / 256.0f;
    constexpr float maxPitch = 256.0f;

    float sanitiseTime (float seconds) noexcept
    {
        // A NaN or infinite time becomes 0; any other is clamped to ±100000 s.
        return std::isfinite (seconds) ? juce::jlimit (-maxClipSeconds, maxClipSeconds, seconds) : 0.0f;
    }

    float sanitiseFade (float seconds) noexcept
    {
        // The comparison is false for NaN, so NaN, zero and negative fades all become 0.
        return seconds > 0.0f ? juce::jmin (seconds, maxClipSeconds) : 0.0f; // NaN gives 0
    }

    float sanitiseCurve (float curve) noexcept
    {
        // +inf gives 1, -inf gives 0, and NaN fails both comparisons and gives 0.5.
        return std::isfinite (curve) ? juce::jlimit (0.0f, 1.0f, curve) : (curve > 0.0f ? 1.0f : (curve < 0.0f ? 0.0f : 0.5f));
    }

    float sanitisePitch (float pitch) noexcept
    {
        // A non-finite pitch gives 1.
        return std::isfinite (pitch) ? juce::jlimit (minPitch, maxPitch, pitch) : 1.0f;
    }
} // namespace

//==============================================================================
void TapeTrack::GainRamp::advance (float newTarget, int numSamples, float& startValue, float& endValue) noexcept
{
    // A new target restarts a full ramp of length samples from wherever current is.
    if (newTarget != target || std::isnan (newTarget) || std::isnan (target))
    {
        target = newTarget;
        remaining = length;
    }

    startValue = current;

    if (remaining >= 1)
    {
        const auto n = juce::jmin (remaining, numSamples);
        // Covers n / remaining of the gap: current 0, target 1, remaining 240, a 64-sample block
        // gives about 0.267 with 176 left; the fourth block takes the last 48 and ends on the
        // target.
        current += (target - current) * static_cast<float> (n) / static_cast<float> (remaining);
        remaining -= n;
    }

    // Snaps exactly to the target once the ramp is used up, which also covers a zero length.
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

// Both public constructors end here; a null transport means no listener is registered and none is
// removed later.
TapeTrack::TapeTrack (int number, TapeTransport* tapeTransport)
    : trackNumber (number)
    , recorder (*this, clipRenderer, sampleLoader, tapeTransport)
    , chain (number)
{
    // The scratch buffers get their stereo, one-block size here rather than on the audio thread.
    for (auto* buffer : {&inputCopy, &driveSum})
        buffer->setSize (2, blockSize);

    // The output stage only shapes (atan (0.8 x)); its drive stays 0.
    outputSaturator.setDrive (0.0f, Saturator::Ramp::jump);

    if (auto* transport = recorder.getTransport())
        transport->addListener (this);
}

TapeTrack::~TapeTrack()
{
    // First, while the members live: a call running on the message thread
    // is waited for (a host may destroy the track on a thread of its own).
    stopMessageThreadCalls();

    if (auto* transport = recorder.getTransport())
        transport->removeListener (this);

    recorder.closeTakes();
    sampleLoader.stopLoading();
}

void TapeTrack::stopMessageThreadCalls() noexcept
{
    stopUpdates();
    postedGate->close();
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

    // For example 48000 Hz × 0.005 s gives 240 samples; at least 1 at any rate.
    const auto rampLength = juce::jmax (1, static_cast<int> (std::round (sampleRate * (double) TapeTiming::crossfadeSeconds)));

    for (auto* ramp : {&playbackGain, &monitorGain})
    {
        // A ramp in progress is not carried over: current jumps straight to its target.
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

void TapeTrack::handleAsyncUpdate()
{
    clipRenderer.collectRetired();
    sampleLoader.handlePendingSample();
    recorder.handleRequests();
}

void TapeTrack::notifyClipDataChanged()
{
    listeners.call ([this] (Listener& l)
                    { l.clipDataChanged (*this); });
}

TapeTrack::PlayedClip TapeTrack::getPlayedClip() const
{
    return clipRenderer.getPlayedClip();
}

ClipState TapeTrack::getClip() const
{
    const auto& messageClip = clipRenderer.getMessageClip();
    ClipState clip;
    clip.location = getLocation();
    clip.start = messageClip.start;
    clip.end = messageClip.end;
    clip.offset = messageClip.offset;
    clip.sourceLoopStart = messageClip.sourceLoopStart;
    clip.sourceLoopEnd = messageClip.sourceLoopEnd;
    clip.fadeIn = messageClip.fadeIn;
    clip.fadeOut = messageClip.fadeOut;
    clip.fadeInCurve = messageClip.fadeInCurve;
    clip.fadeOutCurve = messageClip.fadeOutCurve;
    clip.reversed = messageClip.reader.isReversed();
    clip.pitch = messageClip.reader.getPitch();
    // An absent name override is stored as an empty string.
    clip.displayNameOverride = getDisplayNameOverride().value_or (juce::String());
    return clip;
}

void TapeTrack::setClip (const ClipState& clip)
{
    // Starts from the current message clip so fields ClipState does not carry are kept; the reader
    // is then rebuilt from the sanitised loop region, pitch and direction.
    auto next = clipRenderer.getMessageClip();
    next.start = sanitiseTime (clip.start);
    next.end = sanitiseTime (clip.end);
    next.offset = sanitiseTime (clip.offset);
    next.sourceLoopStart = sanitiseTime (clip.sourceLoopStart);
    next.sourceLoopEnd = sanitiseTime (clip.sourceLoopEnd);
    next.fadeIn = sanitiseFade (clip.fadeIn);
    next.fadeOut = sanitiseFade (clip.fadeOut);
    next.fadeInCurve = sanitiseCurve (clip.fadeInCurve);
    next.fadeOutCurve = sanitiseCurve (clip.fadeOutCurve);
    next.reader = next.reader.withLoopRegion (next.sourceLoopStart, next.sourceLoopEnd)
                      .withPitch (sanitisePitch (clip.pitch))
                      .withReversed (clip.reversed);

    const auto& was = clipRenderer.getMessageClip();
    const auto reversedChanged = next.reader.isReversed() != was.reader.isReversed();
    // Only changes to where the source is read move the read position; a change of start, end,
    // fades or curves alone keeps it.
    const auto moves = reversedChanged || next.offset != was.offset || next.sourceLoopStart != was.sourceLoopStart || next.sourceLoopEnd != was.sourceLoopEnd || next.reader.getPitch() != was.reader.getPitch();

    clipRenderer.publish (std::move (next), moves ? ReadPosition::move : ReadPosition::keep);

    // Listeners hear of a direction change before the general clip-data notice.
    if (reversedChanged)
        listeners.call ([this, reversed = clip.reversed] (Listener& l)
                        { l.reversedChanged (*this, reversed); });

    notifyClipDataChanged();
}

// Going through getClip and setClip re-sanitises every field and notifies listeners once.
void TapeTrack::setStart (float seconds)
{
    auto clip = getClip();
    clip.start = seconds;
    setClip (clip);
}

void TapeTrack::setEnd (float seconds)
{
    auto clip = getClip();
    clip.end = seconds;
    setClip (clip);
}

// Publishes with a move even when the value is unchanged, and sends no reversedChanged.
void TapeTrack::setOffset (float seconds)
{
    auto next = clipRenderer.getMessageClip();
    next.offset = sanitiseTime (seconds);
    clipRenderer.publish (std::move (next), ReadPosition::move);
    notifyClipDataChanged();
}

void TapeTrack::setSourceLoopStart (float seconds)
{
    auto next = clipRenderer.getMessageClip();
    next.sourceLoopStart = sanitiseTime (seconds);
    next.reader = next.reader.withLoopRegion (next.sourceLoopStart, next.sourceLoopEnd);
    clipRenderer.publish (std::move (next), ReadPosition::move);
    notifyClipDataChanged();
}

void TapeTrack::setSourceLoopEnd (float seconds)
{
    auto next = clipRenderer.getMessageClip();
    next.sourceLoopEnd = sanitiseTime (seconds);
    next.reader = next.reader.withLoopRegion (next.sourceLoopStart, next.sourceLoopEnd);
    clipRenderer.publish (std::move (next), ReadPosition::move);
    notifyClipDataChanged();
}

void TapeTrack::setFadeIn (float seconds)
{
    auto clip = getClip();
    clip.fadeIn = seconds;
    setClip (clip);
}

void TapeTrack::setFadeOut (float seconds)
{
    auto clip = getClip();
    clip.fadeOut = seconds;
    setClip (clip);
}

void TapeTrack::setFadeInCurve (float curve)
{
    auto clip = getClip();
    clip.fadeInCurve = curve;
    setClip (clip);
}

void TapeTrack::setFadeOutCurve (float curve)
{
    auto clip = getClip();
    clip.fadeOutCurve = curve;
    setClip (clip);
}

void TapeTrack::setPitch (float newPitch)
{
    auto next = clipRenderer.getMessageClip();
    next.reader = next.reader.withPitch (sanitisePitch (newPitch));
    clipRenderer.publish (std::move (next), ReadPosition::move);
    notifyClipDataChanged();
}

void TapeTrack::setReversed (bool shouldBeReversed)
{
    // Returns without publishing or notifying when nothing changes; unlike setClip, this path
    // sends no clipDataChanged.
    if (isReversed() == shouldBeReversed)
        return;

    auto next = clipRenderer.getMessageClip();
    next.reader = next.reader.withReversed (shouldBeReversed);
    clipRenderer.publish (std::move (next), ReadPosition::move);
    listeners.call ([this, shouldBeReversed] (Listener& l)
                    { l.reversedChanged (*this, shouldBeReversed); });
}

void TapeTrack::setDisplayNameOverride (std::optional<juce::String> name)
{
    sampleLoader.setDisplayNameOverride (std::move (name));
}

void TapeTrack::refreshLocationDisplayName()
{
    sampleLoader.refreshLocationDisplayName();
}

//==============================================================================
void TapeTrack::renderClipImage (juce::AudioBuffer<float>& tape, double sampleRate, float tapeLength) const
{
    OfflineClipRenderer::renderClipImage (getPlayedClip(), tape, sampleRate, tapeLength);
}

// A transport jump marks the new position in the recorder's speed segments and asks the clip
// renderer for a transition.
void TapeTrack::tapePositionJumped (float position) noexcept
{
    recorder.markJump (position);
    clipRenderer.requestTransition();
}
