#include "engine/TapeTrack.h"

#include "engine/FastTan.h"
#include "engine/RandomGenerator.h"
#include "engine/RecordingTakeFileAllocator.h"
#include "engine/TapeRecordingSession.h"
#include "engine/TapeTiming.h"
#include "engine/TapeTrackLoaderThread.h"

#include <cmath>
#include <utility>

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

    void applyBlockRamp (float* samples, int numSamples, float a, float b) noexcept
    {
        const auto step = (b - a) / static_cast<float> (TapeTrack::blockSize);

        for (int k = 0; k < numSamples; ++k)
            samples[k] *= a + static_cast<float> (k) * step;
    }

    void addWithBlockRamp (float* dest, const float* source, int numSamples, float a, float b) noexcept
    {
        const auto step = (b - a) / static_cast<float> (TapeTrack::blockSize);

        for (int k = 0; k < numSamples; ++k)
            dest[k] += source[k] * (a + static_cast<float> (k) * step);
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
    , transport (tapeTransport)
    , takeAllocator (RecordingTakeFileAllocator::getInstance())
{
    highShelf[0].setup (6, 0.0f, 7500.0f, 44100.0f, 1.0f);
    lowShelf[0].setup (5, 0.0f, 150.0f, 44100.0f, 1.0f);

    for (auto* buffer : {&renderScratch, &inputCopy, &driveSum, &headPart, &tailPart, &transitionPart, &noiseScratch})
        buffer->setSize (2, blockSize);

    // The tape noise starts from the shared random sequence, so that a fresh
    // process (or a test that restarts the sequence) hears the same hiss.
    noiseRandom.setSeed ((static_cast<juce::int64> (RandomGenerator::next()) << 15) ^ RandomGenerator::next());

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
    const auto rate = static_cast<float> (sampleRate);

    highShelf[0].setSampleRate (rate);
    lowShelf[0].setSampleRate (rate);

    const auto resetSmoother = [] (juce::SmoothedValue<float>& smoother, double seconds, float target)
    {
        smoother.reset (static_cast<int> (std::floor (seconds)));
        smoother.setCurrentAndTargetValue (target);
    };

    resetSmoother (level, sampleRate * (double) 0.1f, levelTarget.load());
    resetSmoother (pan, sampleRate * (double) 0.003125f, panTarget.load());
    resetSmoother (highEqGain, sampleRate * (double) 0.0003125f, highEqTarget.load());
    resetSmoother (lowEqGain, sampleRate * (double) 0.0003125f, lowEqTarget.load());
    resetSmoother (reverbSend, sampleRate * (double) 0.01f, reverbSendTarget.load());
    resetSmoother (delaySend, sampleRate * (double) 0.01f, delaySendTarget.load());

    const auto rampLength = juce::jmax (1, static_cast<int> (std::round (sampleRate * (double) TapeTiming::crossfadeSeconds)));

    for (auto* ramp : {&playbackGain, &monitorGain})
    {
        ramp->current = ramp->target;
        ramp->remaining = 0;
        ramp->length = rampLength;
    }

    {
        const auto x = static_cast<float> (6000.0 / sampleRate);
        const auto g = fastTanPi (x);

        for (auto& lp : normalTapeLowpass)
        {
            lp.g = g;
            lp.h = 1.0f / (g + 1.0f);
        }
    }

    {
        const auto x = static_cast<float> (40.0 / sampleRate);
        const auto t = x * x;
        const auto g = x * (3.1415927f + t * (10.335365f + t * (40.8207f + t * (161.2053f + t * (86.462036f + t * 2799.8835f)))));

        for (auto& hp : highPass)
        {
            hp.g = g;
            hp.h = 1.0f / (g + 1.0f);
        }
    }

    playbackSaturator.prepare (sampleRate);
    inputSaturator.prepare (sampleRate);
    outputSaturator.prepare (sampleRate);
}

//==============================================================================
void TapeTrack::process (juce::AudioBuffer<float>& block,
                         juce::AudioBuffer<float>& reverbBus,
                         juce::AudioBuffer<float>& delayBus,
                         OwnOutput ownOutput,
                         const TapeBlockState& tape) noexcept
{
    jassert (block.getNumChannels() >= 4 && block.getNumSamples() == blockSize);

    if (block.getNumChannels() < 2)
        return;

    const auto numSamples = juce::jmin (block.getNumSamples(), blockSize);

    // The clip published last is taken, whole.
    takePublishedClip();

    // Facts of the sample in use, fixed for this block.
    blockSampleMono = playingClip().reader.isMono();
    blockSampleFrames = playingClip().reader.getNumFrames();

    const auto sampleMono = blockSampleMono;
    const auto sampleFrames = blockSampleFrames;

    // A requested jump of the read position starts its crossfade.
    beginTransition (tape);

    // Keep the record input; the block is about to be overwritten.
    inputCopy.setSize (2, numSamples, false, false, true);
    inputCopy.copyFrom (0, 0, block, 0, 0, numSamples);
    inputCopy.copyFrom (1, 0, block, 1, 0, numSamples);

    // The recorder takes its feed.
    captureRecordInput();

    // Monitoring decides how much of the tape and the input is heard.
    const auto armed = recordEnabled.load();
    const auto monitoring = armed && tape.monitoringInput;
    const auto takeRunning = takeCapturing.load();
    const auto stereoInput = recordInputStereo.load();

    float playbackTarget = 1.0f, monitorTarget = 0.0f;

    if (monitoring)
    {
        playbackTarget = (!takeRunning && tape.monitorTapeMode == 1) ? 0.5f : 0.0f;
        monitorTarget = 1.0f;
    }
    else if (takeRunning)
    {
        playbackTarget = 0.0f;
    }

    // Gain ramps over this block.
    float playbackA, playbackB, monitorA, monitorB;
    playbackGain.advance (juce::jlimit (0.0f, 1.0f, playbackTarget), numSamples, playbackA, playbackB);
    monitorGain.advance (juce::jlimit (0.0f, 1.0f, monitorTarget), numSamples, monitorA, monitorB);

    // The drive meter sums what the tape chain and the monitored input drive.
    driveSum.setSize (2, numSamples, false, false, true);
    driveSum.clear();

    // A stopped track with nothing to sound costs next to nothing.
    if (skipSilentBlock (block, playbackA != 0.0f || playbackB != 0.0f, monitorA != 0.0f || monitorB != 0.0f, tape))
        return;

    // The clip from tape time (clears every channel of block).
    renderClip (block, tape);

    // Tape chain and playback gain.
    const auto playbackActive = playbackA != 0.0f || playbackB != 0.0f;

    if (!playbackActive)
    {
        block.clear();
    }
    else
    {
        processTapeChain (block, sampleMono, tape);
        applyBlockRamp (block.getWritePointer (0), numSamples, playbackA, playbackB);

        if (!sampleMono)
            applyBlockRamp (block.getWritePointer (1), numSamples, playbackA, playbackB);
    }

    // Monitored input.
    const auto monitorActive = monitorA != 0.0f || monitorB != 0.0f;

    if (monitorActive)
    {
        inputSaturator.process (inputCopy, stereoInput ? Saturator::Channels::stereo : Saturator::Channels::firstOnly);

        const auto inputRight = stereoInput ? 1 : 0;
        driveSum.addFrom (0, 0, inputCopy, 0, 0, numSamples);
        driveSum.addFrom (1, 0, inputCopy, inputRight, 0, numSamples);

        applyTapeLimiter (inputCopy, inputSaturator, inputEnvelope, !stereoInput);

        addWithBlockRamp (block.getWritePointer (0), inputCopy.getReadPointer (0), numSamples, monitorA, monitorB);
        addWithBlockRamp (block.getWritePointer (1), inputCopy.getReadPointer (inputRight), numSamples, monitorA, monitorB);
    }

    // The drive meter.
    driveMeter.process (driveSum.getReadPointer (0), driveSum.getReadPointer (1), numSamples);

    // Own output: after the tape chain, before the channel strip.
    if (ownOutput == OwnOutput::on && block.getNumChannels() >= 4)
    {
        block.copyFromWithRamp (2, 0, block.getReadPointer (0), numSamples, 0.348f, 0.348f);
        block.copyFromWithRamp (3, 0, block.getReadPointer (1), numSamples, 0.348f, 0.348f);
    }

    // Channel strip and output stage.
    const auto mono = !(playbackActive && !sampleMono) && !(monitorActive && stereoInput);
    processChannelStrip (block, mono, tape);

    if (tape.tapeMoving && sampleFrames > 0)
        outputSaturator.process (block, Saturator::Channels::stereo);

    // The level meter.
    levelMeter.process (block.getReadPointer (0), block.getReadPointer (1), numSamples);

    // Sends.
    reverbSend.setTargetValue (reverbSendTarget.load());
    delaySend.setTargetValue (delaySendTarget.load());

    if (reverbBus.getNumChannels() >= 2 && delayBus.getNumChannels() >= 2 && reverbBus.getNumSamples() >= numSamples && delayBus.getNumSamples() >= numSamples)
    {
        const auto* left = block.getReadPointer (0);
        const auto* right = block.getReadPointer (1);
        auto* reverbLeft = reverbBus.getWritePointer (0);
        auto* reverbRight = reverbBus.getWritePointer (1);
        auto* delayLeft = delayBus.getWritePointer (0);
        auto* delayRight = delayBus.getWritePointer (1);

        if (!reverbSend.isSmoothing() && !delaySend.isSmoothing())
        {
            const auto r = reverbSend.getNextValue() * 4.0f;
            const auto d = delaySend.getNextValue() * 4.0f;

            if (r != 0.0f)
                for (int k = 0; k < numSamples; ++k)
                {
                    reverbLeft[k] += r * left[k];
                    reverbRight[k] += r * right[k];
                }

            if (d != 0.0f)
                for (int k = 0; k < numSamples; ++k)
                {
                    delayLeft[k] += d * left[k];
                    delayRight[k] += d * right[k];
                }
        }
        else
            for (int k = 0; k < numSamples; ++k)
            {
                const auto r = reverbSend.getNextValue() * 4.0f;
                const auto d = delaySend.getNextValue() * 4.0f;
                reverbLeft[k] += r * left[k];
                delayLeft[k] += d * left[k];
                reverbRight[k] += r * right[k];
                delayRight[k] += d * right[k];
            }
    }
}

//==============================================================================
void TapeTrack::setDrive (float drive) noexcept
{
    playbackSaturator.setDrive (drive);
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

void TapeTrack::takePublishedClip() noexcept
{
    // Audio thread.
    if (!clipHandOver.acquire())
        return;

    const auto& clip = playingClip();

    if (clip.transitionSerial != takenTransitionSerial)
    {
        takenTransitionSerial = clip.transitionSerial;
        requestTransition();
    }

    // The clip let go of is freed on the message thread.
    triggerAsyncUpdate();
}

void TapeTrack::publishClip (PlayedClip next, ReadPosition readPosition)
{
    if (readPosition == ReadPosition::move)
        ++next.transitionSerial;

    {
        const std::scoped_lock sl (messageClipLock);
        messageClip = next;
    }

    if (clipEditDepth > 0)
    {
        heldClipWaiting = true;
        return;
    }

    clipHandOver.publish (std::move (next));
}

void TapeTrack::publishHeldClip()
{
    if (!std::exchange (heldClipWaiting, false))
        return;

    PlayedClip held;
    {
        const std::scoped_lock sl (messageClipLock);
        held = messageClip;
    }

    clipHandOver.publish (std::move (held));
}

TapeTrack::PlayedClip TapeTrack::getPlayedClip() const
{
    const std::scoped_lock sl (messageClipLock);
    return messageClip;
}

ClipState TapeTrack::getClip() const
{
    ClipState clip;
    clip.location = location;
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
    clip.displayNameOverride = displayNameOverride.value_or (juce::String());
    return clip;
}

void TapeTrack::setClip (const ClipState& clip)
{
    auto next = messageClip;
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

    const auto& was = messageClip;
    const auto reversedChanged = next.reader.isReversed() != was.reader.isReversed();
    const auto moves = reversedChanged || next.offset != was.offset || next.sourceLoopStart != was.sourceLoopStart || next.sourceLoopEnd != was.sourceLoopEnd || next.reader.getPitch() != was.reader.getPitch();

    publishClip (std::move (next), moves ? ReadPosition::move : ReadPosition::keep);

    if (reversedChanged)
        listeners.call ([this, reversed = clip.reversed] (Listener& l)
                        { l.reversedChanged (*this, reversed); });

    notifyClipDataChanged();
}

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

void TapeTrack::setOffset (float seconds)
{
    auto next = messageClip;
    next.offset = sanitiseTime (seconds);
    publishClip (std::move (next), ReadPosition::move);
    notifyClipDataChanged();
}

void TapeTrack::setSourceLoopStart (float seconds)
{
    auto next = messageClip;
    next.sourceLoopStart = sanitiseTime (seconds);
    next.reader = next.reader.withLoopRegion (next.sourceLoopStart, next.sourceLoopEnd);
    publishClip (std::move (next), ReadPosition::move);
    notifyClipDataChanged();
}

void TapeTrack::setSourceLoopEnd (float seconds)
{
    auto next = messageClip;
    next.sourceLoopEnd = sanitiseTime (seconds);
    next.reader = next.reader.withLoopRegion (next.sourceLoopStart, next.sourceLoopEnd);
    publishClip (std::move (next), ReadPosition::move);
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
    auto next = messageClip;
    next.reader = next.reader.withPitch (sanitisePitch (newPitch));
    publishClip (std::move (next), ReadPosition::move);
    notifyClipDataChanged();
}

void TapeTrack::setReversed (bool shouldBeReversed)
{
    if (isReversed() == shouldBeReversed)
        return;

    auto next = messageClip;
    next.reader = next.reader.withReversed (shouldBeReversed);
    publishClip (std::move (next), ReadPosition::move);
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
    const auto clip = getPlayedClip();
    const auto& sample = clip.reader.getSample();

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

    if (clip.reader.isReversed())
        result.reverse (0, frames);

    return result;
}
