// TapeTrack: one 32-sample block of up to four tracks. Each track renders its
// clip, drives it and mixes in its monitored input on its own; the tape
// chain's shared stages and the channel strips run for all the tracks at once.
// A stopped track with nothing to sound skips its block. Audio thread only.

#include "engine/TapeTrack.h"

namespace
{
    constexpr int maxTracks = 4;

    const float silence[TapeTrack::blockSize]{};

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

void TapeTrack::process (juce::AudioBuffer<float>& block,
                         juce::AudioBuffer<float>& reverbBus,
                         juce::AudioBuffer<float>& delayBus,
                         OwnOutput ownOutput,
                         const TapeBlockState& tape) noexcept
{
    TapeTrack* self[]{this};
    juce::AudioBuffer<float>* blocks[]{&block};
    processTracks (self, blocks, &ownOutput, 1, reverbBus, delayBus, tape);
}

void TapeTrack::processTracks (TapeTrack* const* tracks, juce::AudioBuffer<float>* const* blocks,
                               const OwnOutput* ownOutputs, int count,
                               juce::AudioBuffer<float>& reverbBus,
                               juce::AudioBuffer<float>& delayBus,
                               const TapeBlockState& tape) noexcept
{
    jassert (count <= maxTracks);
    count = juce::jlimit (0, maxTracks, count);

    const auto taking = [&] (int i)
    {
        jassert (blocks[i]->getNumChannels() >= 4 && blocks[i]->getNumSamples() == blockSize);
        return blocks[i]->getNumChannels() >= 2 && blocks[i]->getNumSamples() >= blockSize;
    };

    // Each track: its sample, monitoring and clip; a silent one stops here.
    TapeChain::Lane chainLanes[maxTracks];
    int lanes = 0;

    for (int i = 0; i < count; ++i)
    {
        auto& track = *tracks[i];
        track.plan.skipped = true;

        if (!taking (i))
            continue;

        track.beginBlock (*blocks[i], tape);

        if (!track.plan.skipped && track.plan.clipRendered)
            chainLanes[lanes++] = {&track.chain, blocks[i]->getWritePointer (0), blocks[i]->getWritePointer (1), false};
    }

    TapeChain::applyTapeLowpass (chainLanes, lanes, blockSize, tape);

    // Head level and drive per track; noise, limiter and wobble together.
    lanes = 0;

    for (int i = 0; i < count; ++i)
    {
        auto& track = *tracks[i];

        if (track.plan.skipped)
            continue;

        track.driveBlock (*blocks[i], tape);

        if (track.plan.playbackActive())
            chainLanes[lanes++] = {&track.chain, blocks[i]->getWritePointer (0), blocks[i]->getWritePointer (1), track.plan.sampleMono};
    }

    TapeChain::applyNoiseLimiterAndWobble (chainLanes, lanes, blockSize, tape);

    // The playback gain and the monitored input per track; the strips together.
    ChannelStrip::Lane stripLanes[maxTracks];
    lanes = 0;

    for (int i = 0; i < count; ++i)
    {
        auto& track = *tracks[i];

        if (track.plan.skipped)
            continue;

        const auto mono = track.mixBlock (*blocks[i], ownOutputs[i], tape);
        stripLanes[lanes++] = {&track.strip, blocks[i]->getWritePointer (0), blocks[i]->getWritePointer (1), mono};
    }

    ChannelStrip::process (stripLanes, lanes, blockSize, tape);

    // Output stage, meter and sends, track by track.
    for (int i = 0; i < count; ++i)
        if (!tracks[i]->plan.skipped)
            tracks[i]->endBlock (*blocks[i], reverbBus, delayBus, tape);
}

//==============================================================================
void TapeTrack::beginBlock (juce::AudioBuffer<float>& block, const TapeBlockState& tape) noexcept
{
    const auto numSamples = blockSize;

    // The clip published last is taken, whole; the one let go of is freed on the message thread.
    if (clipRenderer.takePublishedClip())
        triggerAsyncUpdate();

    // Facts of the sample in use, fixed for this block; a requested jump of
    // the read position starts its crossfade.
    clipRenderer.beginBlock (tape);
    plan.sampleMono = clipRenderer.isSampleMono();

    // Keep the record input; the block is about to be overwritten.
    inputCopy.setSize (2, numSamples, false, false, true);
    inputCopy.copyFrom (0, 0, block, 0, 0, numSamples);
    inputCopy.copyFrom (1, 0, block, 1, 0, numSamples);

    // Recorder feed.
    recorder.captureRecordInput (inputCopy);

    // Monitoring decides how much of the tape and the input is heard.
    const auto armed = recorder.isRecordEnabled();
    const auto monitoring = armed && tape.monitoringInput;
    const auto takeRunning = recorder.isRecordingTake();
    plan.stereoInput = recorder.isRecordInputStereo();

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
    playbackGain.advance (juce::jlimit (0.0f, 1.0f, playbackTarget), numSamples, plan.playbackA, plan.playbackB);
    monitorGain.advance (juce::jlimit (0.0f, 1.0f, monitorTarget), numSamples, plan.monitorA, plan.monitorB);

    driveSum.setSize (2, numSamples, false, false, true);
    driveSum.clear();

    // A stopped track with nothing to sound costs next to nothing.
    plan.skipped = skipSilentBlock (block, plan.playbackActive(), plan.monitorActive(), tape);

    if (plan.skipped)
        return;

    // The clip from tape time (clears every channel of block).
    plan.clipRendered = clipRenderer.render (block, tape);
}

void TapeTrack::driveBlock (juce::AudioBuffer<float>& block, const TapeBlockState& tape) noexcept
{
    if (!plan.playbackActive())
    {
        block.clear();
        return;
    }

    const auto mono = plan.sampleMono;
    auto* left = block.getWritePointer (0);
    auto* right = block.getWritePointer (1);
    chain.applyHeadLevelAndDrive (left, right, blockSize, mono, tape.tapeMoving && clipRenderer.hasSampleFrames(), tape);

    // The drive meter hears the driven playback.
    driveSum.addFrom (0, 0, left, blockSize);
    driveSum.addFrom (1, 0, mono ? left : right, blockSize);
}

bool TapeTrack::mixBlock (juce::AudioBuffer<float>& block, OwnOutput ownOutput, const TapeBlockState&) noexcept
{
    const auto numSamples = blockSize;
    const auto playbackActive = plan.playbackActive();

    // The playback gain (a mono block's wobble wrote both channels).
    if (playbackActive)
    {
        applyBlockRamp (block.getWritePointer (0), numSamples, plan.playbackA, plan.playbackB);

        if (!plan.sampleMono)
            applyBlockRamp (block.getWritePointer (1), numSamples, plan.playbackA, plan.playbackB);
    }

    // Monitored input.
    const auto monitorActive = plan.monitorActive();
    const auto stereoInput = plan.stereoInput;

    if (monitorActive)
    {
        inputSaturator.process (inputCopy, stereoInput ? Saturator::Channels::stereo : Saturator::Channels::firstOnly);

        const auto inputRight = stereoInput ? 1 : 0;
        driveSum.addFrom (0, 0, inputCopy, 0, 0, numSamples);
        driveSum.addFrom (1, 0, inputCopy, inputRight, 0, numSamples);

        TapeChain::limit (inputCopy.getWritePointer (0), stereoInput ? inputCopy.getWritePointer (1) : nullptr,
                          numSamples, inputSaturator.getLastDrive(), inputEnvelope);

        addWithBlockRamp (block.getWritePointer (0), inputCopy.getReadPointer (0), numSamples, plan.monitorA, plan.monitorB);
        addWithBlockRamp (block.getWritePointer (1), inputCopy.getReadPointer (inputRight), numSamples, plan.monitorA, plan.monitorB);
    }

    driveMeter.process (driveSum.getReadPointer (0), driveSum.getReadPointer (1), numSamples);

    // Own output: after the tape chain, before the channel strip.
    if (ownOutput == OwnOutput::on && block.getNumChannels() >= 4)
    {
        block.copyFromWithRamp (2, 0, block.getReadPointer (0), numSamples, 0.348f, 0.348f);
        block.copyFromWithRamp (3, 0, block.getReadPointer (1), numSamples, 0.348f, 0.348f);
    }

    // The strip takes one channel unless stereo playback or input is heard.
    return !(playbackActive && !plan.sampleMono) && !(monitorActive && stereoInput);
}

void TapeTrack::endBlock (juce::AudioBuffer<float>& block, juce::AudioBuffer<float>& reverbBus,
                          juce::AudioBuffer<float>& delayBus, const TapeBlockState& tape) noexcept
{
    if (tape.tapeMoving && clipRenderer.hasSampleFrames())
        outputSaturator.process (block, Saturator::Channels::stereo);

    levelMeter.process (block.getReadPointer (0), block.getReadPointer (1), blockSize);
    strip.addSends (block.getReadPointer (0), block.getReadPointer (1), blockSize, reverbBus, delayBus);
}

//==============================================================================
bool TapeTrack::skipSilentBlock (juce::AudioBuffer<float>& block, bool playbackHeard, bool inputHeard, const TapeBlockState& tape) noexcept
{
    // Only a stopped tape with no input heard and every filter of the chain
    // and strip empty renders silence whatever follows; and only while no
    // strip setting glides, so that skipping changes no later sample either.
    if (tape.tapeMoving || inputHeard || clipRenderer.isTransitionRunning() || !skipsSilence.load (std::memory_order_relaxed))
        return false;

    if (!chain.isWobbleSilent() || !strip.isSilentAndSettled())
        return false;

    // What a rendered silent block would still have changed.
    strip.skipSilentBlock (tape);

    if (playbackHeard)
        chain.skipSilentWobble (clipRenderer.isSampleMono(), blockSize, tape);

    if (!driveMeter.isSilent())
        driveMeter.process (silence, silence, blockSize);

    if (!levelMeter.isSilent())
        levelMeter.process (silence, silence, blockSize);

    block.clear();
    return true;
}
