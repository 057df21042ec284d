/*
 * Runs the send effects and the master stage for one fixed 32-sample block. The meters first read
 * what was sent, then the delay and reverb overwrite their send buses in place with their outputs.
 * Those outputs are added into the mix through return-gain ramps, and the mix then goes through
 * the master gain, the meter and the limiter, in that order. Settings arrive as atomic targets
 * that applyTargets hands to smoothers. The delay time instead comes from each process call.
 * prepare must run with the block loop stopped, before any process. A switched-off effect keeps
 * rendering until its return has faded, and is then reset once and left silent.
 */
#include "EffectSection.h"

#include "ParameterIDs.h"

namespace
{
    // Ramp lengths: effect settings move once per 32-sample block, gains once
    // per sample; both take 0.1 s.
    constexpr float rampSeconds = 0.1f;
    // 0.1 s spread over 32-sample steps gives 0.003125 s per block step.
    constexpr float blockRampSecondsPerBlock = rampSeconds / (float) EffectSection::blockSize;
    static_assert (blockRampSecondsPerBlock == 0.003125f);

    // At 48 kHz both ramps take 0.1 s: 150 block steps (4800 samples) and 4800 sample steps. At
    // 44.1 kHz, 137.8125 floors to 137 block steps, while there are 4410 sample steps.
    int blockRampSteps (float sampleRate) { return (int) std::floor ((double) sampleRate * (double) blockRampSecondsPerBlock); }
    int sampleRampSteps (float sampleRate) { return (int) std::floor ((double) sampleRate * (double) rampSeconds); }

    // A return switched off is reset once its gain has faded below this.
    constexpr float silentReturnGain = 0.001f;

    // What the delay and reverb outputs hear of the effects, against the returns.
    constexpr float effectOutputGain = 0.78f;

    // "reverb_predelay" v (0 to 1) gives v * v of this many seconds.
    constexpr float longestPredelaySeconds = 0.25f;
    // Room above the longest predelay for the settings' smoothing to round into.
    constexpr float predelayRoundingSamples = 4.0f;
} // namespace

// Both effects output only their wet signal, because their level in the mix is set by the return
// gains alone.
EffectSection::EffectSection()
{
    reverb.setMix (1.0f);
    delay.setMix (1.0f);
    reverbReturnSaturator.setDrive (0.0f);
    delayReturnSaturator.setDrive (0.0f);
}

// Without attach, these pointers stay null and the unsynced delay time falls back to 0.5 s.
void EffectSection::attach (juce::AudioProcessorValueTreeState& parameters)
{
    delaySyncValue = parameters.getRawParameterValue (ParameterIDs::delaySync);
    delayTimeValue = parameters.getRawParameterValue (ParameterIDs::delayTime);
    delayTimeSyncedValue = parameters.getRawParameterValue (ParameterIDs::delayTimeSynced);
}

float EffectSection::getDelayTargetSeconds (float tempo) const noexcept
{
    // The sync parameter counts as on above 0.5. The synced choice is read as an index.
    const bool synced = delaySyncValue != nullptr && delaySyncValue->load() > 0.5f;
    return synced ? DelayProcessor::getSyncedDelaySeconds ((int) (unsigned int) delayTimeSyncedValue->load(), tempo)
                  : (delayTimeValue != nullptr ? delayTimeValue->load() : 0.5f);
}

void EffectSection::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;
    // The reverb's predelay lines hold the longest predelay the setting gives at this rate.
    reverb.prepare (sampleRate, blockSize, sampleRate * longestPredelaySeconds + predelayRoundingSamples);
    delay.prepare (sampleRate);

    const auto blockSteps = blockRampSteps (sampleRate);
    const auto sampleSteps = sampleRampSteps (sampleRate);

    // Not concurrent with the block loop: the targets are taken over here and jumped to.
    applyTargets();

    // The ramp lengths depend on the rate. reset also sets each current value to the target that
    // applyTargets just gave it.
    for (auto* s : {&reverbPredelaySmoother, &reverbDecaySmoother, &reverbCutoffSmoother, &reverbTiltSmoother,
                    &delayTimeSmoother, &delayTiltSmoother, &delayFeedbackSmoother})
        s->reset (blockSteps);

    reverbReturnGainSmoother.reset (sampleSteps);
    delayReturnGainSmoother.reset (sampleSteps);
    masterGainSmoother.reset (sampleSteps);

    reverbReturnSaturator.prepare (sampleRate);
    delayReturnSaturator.prepare (sampleRate);

    // Buffers are reallocated only when their shape differs, so a second prepare with the same
    // block keeps them.
    for (auto* buffer : {&reverbSendBus, &delaySendBus})
        if (buffer->getNumChannels() != 2 || buffer->getNumSamples() != blockSize)
            buffer->setSize (2, blockSize);
}

// Only the return gains jump here; every other smoother keeps its ramp.
void EffectSection::jumpReturnsToTargets()
{
    applyTargets();
    reverbReturnGainSmoother.setCurrentAndTargetValue (reverbReturnGainSmoother.getTargetValue());
    delayReturnGainSmoother.setCurrentAndTargetValue (delayReturnGainSmoother.getTargetValue());
}

//==============================================================================
void EffectSection::applyTargets() noexcept
{
    reverbPredelaySmoother.setTargetValue (targets.reverbPredelay.load());
    reverbDecaySmoother.setTargetValue (targets.reverbDecay.load());
    reverbCutoffSmoother.setTargetValue (targets.reverbCutoff.load());
    reverbTiltSmoother.setTargetValue (targets.reverbTilt.load());
    delayTiltSmoother.setTargetValue (targets.delayTilt.load());
    delayFeedbackSmoother.setTargetValue (targets.delayFeedback.load());
    masterGainSmoother.setTargetValue (targets.masterGain.load());

    // Switching an effect off lets its return fade, after which the block
    // loop resets it once; switching it on returns to the last level.
    const bool reverbShouldBeOn = targets.reverbOn.load();

    if (reverbShouldBeOn != reverbOn)
    {
        reverbOn = reverbShouldBeOn;

        // Clearing the idle flag arms the one-time reset that renderEffects makes once the return
        // is silent.
        if (!reverbOn)
            reverbIdle = false;
    }

    const bool delayShouldBeOn = targets.delayOn.load();

    if (delayShouldBeOn != delayOn)
    {
        delayOn = delayShouldBeOn;

        if (!delayOn)
            delayIdle = false;
    }

    // An effect switched off ramps its return to zero over 0.1 s, and switching it back on ramps
    // to the current level.
    reverbReturnGainSmoother.setTargetValue (reverbOn ? targets.reverbLevel.load() : 0.0f);
    delayReturnGainSmoother.setTargetValue (delayOn ? targets.delayLevel.load() : 0.0f);
}

void EffectSection::clearSendBuses() noexcept
{
    reverbSendBus.clear();
    delaySendBus.clear();
}

void EffectSection::process (juce::AudioBuffer<float>& mix, float delayTargetSeconds) noexcept
{
    const int n = blockSize;

    // The meters read the sends before the effects overwrite the buses with their outputs.
    delayMeter.process (delaySendBus.getReadPointer (0), delaySendBus.getReadPointer (1), n);
    reverbMeter.process (reverbSendBus.getReadPointer (0), reverbSendBus.getReadPointer (1), n);

    renderEffects (delayTargetSeconds);

    auto* left = mix.getWritePointer (0);
    auto* right = mix.getWritePointer (1);

    addReturns (left, right);

    // The mix has already taken the returns at the return gains. Only afterwards are the buses
    // scaled by 0.78, so a later reader of the buses sees that level.
    delaySendBus.applyGain (effectOutputGain);
    reverbSendBus.applyGain (effectOutputGain);

    // The main meter measures after the master gain but before the limiter.
    applyMasterGain (left, right);
    mainMeter.process (left, right, n);
    limiter.process (left, right, n);
}

void EffectSection::renderEffects (float delayTargetSeconds) noexcept
{
    const int n = blockSize;

    const float predelay = reverbPredelaySmoother.getNextValue();
    // The squared setting shapes the predelay. At 48 kHz, v = 0.5 gives 0.25 × 48000 × 0.25 = 3000
    // samples, and v = 1 gives 12000, which fits the 12004-sample lines.
    reverb.setPredelaySamples (predelay * predelay * sampleRate * longestPredelaySeconds);
    reverb.setDecay (reverbDecaySmoother.getNextValue());
    reverb.setCutoff (reverbCutoffSmoother.getNextValue());
    reverb.setTilt (reverbTiltSmoother.getNextValue());

    // The delay time has no atomic target: each block it retargets to the caller's value and steps
    // once.
    delayTimeSmoother.setTargetValue (delayTargetSeconds);
    delay.setDelaySamples (delayTimeSmoother.getNextValue() * sampleRate);
    delay.setTilt (delayTiltSmoother.getNextValue());
    delay.setFeedback (delayFeedbackSmoother.getNextValue());

    // currentReverbReturnGain still holds the previous block's last value, since addReturns
    // updates it after rendering. A return that has just jumped to zero is therefore reset on the
    // following block.
    if (!reverbOn && currentReverbReturnGain < silentReturnGain)
    {
        if (!reverbIdle)
        {
            reverb.reset();
            reverbIdle = true;
        }

        reverbSendBus.clear();
    }
    else
    {
        auto* left = reverbSendBus.getWritePointer (0);
        auto* right = reverbSendBus.getWritePointer (1);

        // A skipped block (silence into a decayed tail) leaves the bus silent.
        if (skipsSilence ? reverb.processUnlessSilent (left, right, n) : (reverb.process (left, right, n), true))
            reverbReturnSaturator.process (reverbSendBus, Saturator::Channels::stereo);
    }

    if (!delayOn && currentDelayReturnGain < silentReturnGain)
    {
        if (!delayIdle)
        {
            delay.reset();
            delayIdle = true;
        }

        delay.smoothDelayTime();
        delaySendBus.clear();
    }
    else
    {
        auto* left = delaySendBus.getWritePointer (0);
        auto* right = delaySendBus.getWritePointer (1);

        if (skipsSilence ? delay.processUnlessSilent (left, right, n) : (delay.process (left, right, n), true))
            delayReturnSaturator.process (delaySendBus, Saturator::Channels::stereo);
    }
}

void EffectSection::addReturns (float* left, float* right) noexcept
{
    const int n = blockSize;

    // When neither ramp moves, one getNextValue gives each gain for the whole block. Otherwise the
    // gains advance per sample, and the last one is kept for the idle test of the next block.
    if (!reverbReturnGainSmoother.isSmoothing() && !delayReturnGainSmoother.isSmoothing())
    {
        currentReverbReturnGain = reverbReturnGainSmoother.getNextValue();
        currentDelayReturnGain = delayReturnGainSmoother.getNextValue();
        const auto* delayLeft = delaySendBus.getReadPointer (0);
        const auto* delayRight = delaySendBus.getReadPointer (1);
        const auto* reverbLeft = reverbSendBus.getReadPointer (0);
        const auto* reverbRight = reverbSendBus.getReadPointer (1);

        for (int i = 0; i < n; ++i)
        {
            left[i] += delayLeft[i] * currentDelayReturnGain + reverbLeft[i] * currentReverbReturnGain;
            right[i] += delayRight[i] * currentDelayReturnGain + reverbRight[i] * currentReverbReturnGain;
        }
    }
    else
        for (int i = 0; i < n; ++i)
        {
            currentReverbReturnGain = reverbReturnGainSmoother.getNextValue();
            currentDelayReturnGain = delayReturnGainSmoother.getNextValue();
            left[i] += delaySendBus.getSample (0, i) * currentDelayReturnGain + reverbSendBus.getSample (0, i) * currentReverbReturnGain;
            right[i] += delaySendBus.getSample (1, i) * currentDelayReturnGain + reverbSendBus.getSample (1, i) * currentReverbReturnGain;
        }
}

void EffectSection::applyMasterGain (float* left, float* right) noexcept
{
    const int n = blockSize;

    // As with the returns: a constant gain for the whole block when settled, per-sample steps
    // while ramping.
    if (!masterGainSmoother.isSmoothing())
    {
        const float g = masterGainSmoother.getNextValue();

        for (int i = 0; i < n; ++i)
        {
            left[i] *= g;
            right[i] *= g;
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const float g = masterGainSmoother.getNextValue();
            left[i] *= g;
            right[i] *= g;
        }
    }
}
