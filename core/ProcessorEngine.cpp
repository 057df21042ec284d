// The processor's engine stages inside one internal block: the four tracks
// with their record inputs and sends (the effects themselves live in
// EffectSection); and the small interfaces the download manager reaches the
// processor through.

#include "VornakiteAudioProcessor.h"

#include "common/SharedConstants.h"

void VornakiteAudioProcessor::renderTracks (juce::AudioBuffer<float>& block) noexcept
{
    const int n = internalBlockSize;
    auto& reverbSendBus = effects.getReverbSendBus();
    auto& delaySendBus = effects.getDelaySendBus();

    TapeBlockState tape;
    tape.sampleRate = transport.getSampleRate();
    tape.tapeLength = transport.getTapeLength();
    tape.blockStartPosition = transport.getBlockStartPosition();
    tape.position = transport.getPosition();
    tape.currentSpeed = transport.getCurrentSpeed();
    tape.smoothedSpeed = transport.getSmoothedSpeed();
    tape.tapeMoving = transport.isTapeMoving();
    tape.chromeTape = transport.isChromeTape();
    tape.previousMotorLevel = transport.getPreviousMotorLevel();
    tape.motorLevel = transport.getMotorLevel();
    tape.noiseLevel = transport.getNoiseLevel();
    tape.anyTrackSoloed = transport.isAnyTrackSoloed();
    tape.monitoringInput = transport.isMonitoringInput();
    tape.monitorTapeMode = transport.getMonitorTapeMode();

    transport.getWobbleSnapshot (wobbleSettings);
    float noiseLowpass[2]{};
    transport.getNoiseToneSnapshot (noiseShelfSettings, noiseLowpass);
    tape.wobble = &wobbleSettings;
    tape.noiseShelf = &noiseShelfSettings;
    tape.noiseLowpassG = noiseLowpass[0];
    tape.noiseLowpassH = noiseLowpass[1];

    // The four tracks render side by side (one block each), then mix.
    TapeTrack* trackList[4];
    juce::AudioBuffer<float>* blocks[4];
    TapeTrack::OwnOutput ownOutputs[4];

    for (int t = 1; t <= 4; ++t)
    {
        auto& track = *tracks[(size_t) t - 1];
        auto& work = trackWorkBuffers[(size_t) t - 1];

        work.clear (0, 0, n);
        work.clear (1, 0, n);

        if (track.isRecordEnabled())
        {
            // A bus the host does not give leaves the input silent: the
            // track learns it, so that a take of only that silence is told.
            track.setRecordInputStereo (getRecordInputMode (t) == 0);
            track.setRecordInputAvailable (copyRecordInput (t, work));
        }

        trackList[t - 1] = &track;
        blocks[t - 1] = &work;
        ownOutputs[t - 1] = getOutputAssignment (t).mode != 0 ? TapeTrack::OwnOutput::on : TapeTrack::OwnOutput::off;
    }

    TapeTrack::processTracks (trackList, blocks, ownOutputs, 4, reverbSendBus, delaySendBus, tape);

    for (size_t t = 0; t < 4; ++t)
    {
        auto& work = trackWorkBuffers[t];
        auto& own = trackOutputBuffers[t];

        if (work.hasBeenCleared())
        {
            own.clear();
            continue;
        }

        block.addFrom (0, 0, work, 0, 0, n);
        block.addFrom (1, 0, work, 1, 0, n);
        own.copyFrom (0, 0, work, 2, 0, n);
        own.copyFrom (1, 0, work, 3, 0, n);
    }
}

bool VornakiteAudioProcessor::copyRecordInput (int track, juce::AudioBuffer<float>& destination) noexcept
{
    return router.copyRecordInput (track, hostInputBlock, destination, internalBlockSize);
}

void VornakiteAudioProcessor::setSkipsSilence (bool shouldSkip) noexcept
{
    effects.setSkipsSilence (shouldSkip);

    for (auto& track : tracks)
        track->setSkipsSilence (shouldSkip);
}
