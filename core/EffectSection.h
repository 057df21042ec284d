#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "common/LevelMeter.h"
#include "engine/DelayProcessor.h"
#include "engine/ReverbProcessor.h"
#include "engine/Saturator.h"
#include "engine/SoftLimiter.h"

#include <atomic>

/** The send effects and the master stage of one processor: the reverb and
    delay with their send buses, their saturated returns, the master gain, the
    meters and the soft limiter.

    Thread contract: the target setters run on whichever thread changes a
    parameter (a host's automation or audio thread, the message thread) and
    store atomics only. `attach` runs once on the message thread while the
    processor is built. `applyTargets`, `getDelayTargetSeconds`, `clearSendBuses` and `process` run on
    the audio thread, take no lock and allocate nothing; `prepare` runs before
    processing starts, never at the same time as them. The meters are written
    on the audio thread and read by the editor (see LevelMeter). */
class EffectSection
{
public:
    static constexpr int blockSize = 32;

    EffectSection();

    /** Looks up the raw delay-time values the block loop reads (message
        thread, once, before processing starts). */
    void attach (juce::AudioProcessorValueTreeState& parameters);

    /** Sizes the buses and prepares the effects, then jumps every smoother to
        the target the parameters last stored. */
    void prepare (float sampleRate);

    /** A fresh instance's returns start at the gain their parameters give. */
    void jumpReturnsToTargets();

    void setSkipsSilence (bool shouldSkip) noexcept { skipsSilence.store (shouldSkip); }

    //==============================================================================
    // Targets, any thread.
    void setReverbPredelay (float v) noexcept { targets.reverbPredelay.store (v); }
    void setReverbDecay (float v) noexcept { targets.reverbDecay.store (v); }
    void setReverbCutoff (float v) noexcept { targets.reverbCutoff.store (v); }
    void setReverbTilt (float v) noexcept { targets.reverbTilt.store (v); }
    void setReverbOn (bool on) noexcept { targets.reverbOn.store (on); }
    void setReverbReturnGain (float gain) noexcept { targets.reverbLevel.store (gain); }
    void setDelayTilt (float v) noexcept { targets.delayTilt.store (v); }
    void setDelayFeedback (float v) noexcept { targets.delayFeedback.store (v); }
    void setDelayOn (bool on) noexcept { targets.delayOn.store (on); }
    void setDelayReturnGain (float gain) noexcept { targets.delayLevel.store (gain); }
    void setMasterGain (float gain) noexcept { targets.masterGain.store (gain); }

    //==============================================================================
    // Audio thread.

    /** Takes over the targets the parameters last stored (once per block, first). */
    void applyTargets() noexcept;

    void clearSendBuses() noexcept;

    /** The delay time the delay moves towards: the free time, or the synced
        note value at tempo (BPM) when the delay follows the tempo. */
    float getDelayTargetSeconds (float tempo) const noexcept;

    /** The buses the tracks send into during a block; after `process` they
        hold the effects' outputs, as the delay and reverb outputs hear them. */
    juce::AudioBuffer<float>& getReverbSendBus() noexcept { return reverbSendBus; }
    juce::AudioBuffer<float>& getDelaySendBus() noexcept { return delaySendBus; }

    /** Runs the effects on the send buses, adds their returns to the first two
        channels of `mix`, then applies the master gain and the limiter there.
        The delay moves towards `delayTargetSeconds`. */
    void process (juce::AudioBuffer<float>& mix, float delayTargetSeconds) noexcept;

    const LevelMeter& getMainMeter() const noexcept { return mainMeter; }
    const LevelMeter& getDelayMeter() const noexcept { return delayMeter; }
    const LevelMeter& getReverbMeter() const noexcept { return reverbMeter; }

private:
    void renderEffects (float delayTargetSeconds) noexcept;
    void addReturns (float* left, float* right) noexcept;
    void applyMasterGain (float* left, float* right) noexcept;

    /** What the parameters last asked for, taken over at the start of each block. */
    struct Targets
    {
        std::atomic<float> reverbPredelay{0.283f}, reverbDecay{0.5f}, reverbCutoff{1.0f}, reverbTilt{0.0f};
        std::atomic<float> delayTilt{0.0f}, delayFeedback{0.15f};
        std::atomic<bool> reverbOn{true}, delayOn{true};
        std::atomic<float> reverbLevel{1.0f}, delayLevel{1.0f}; // linear return gains, kept while off
        std::atomic<float> masterGain{1.0f};
    };

    Targets targets;
    std::atomic<bool> skipsSilence{true};

    // Raw values looked up once by attach.
    std::atomic<float>* delaySyncValue = nullptr;
    std::atomic<float>* delayTimeValue = nullptr;
    std::atomic<float>* delayTimeSyncedValue = nullptr;

    // Audio thread only (and prepare).
    ReverbProcessor reverb;
    DelayProcessor delay;
    Saturator delayReturnSaturator, reverbReturnSaturator;
    SoftLimiter limiter;
    LevelMeter mainMeter, delayMeter, reverbMeter;
    juce::AudioBuffer<float> reverbSendBus{2, blockSize};
    juce::AudioBuffer<float> delaySendBus{2, blockSize};

    bool reverbOn = true, delayOn = true;
    bool reverbIdle = true, delayIdle = true;
    float currentReverbReturnGain = 0.0f, currentDelayReturnGain = 0.0f;
    float sampleRate = 44100.0f;

    juce::SmoothedValue<float> reverbPredelaySmoother{0.283f};
    juce::SmoothedValue<float> reverbDecaySmoother{0.5f};
    juce::SmoothedValue<float> reverbCutoffSmoother{1.0f};
    juce::SmoothedValue<float> reverbTiltSmoother{0.0f};
    juce::SmoothedValue<float> reverbReturnGainSmoother{0.7943282f};
    juce::SmoothedValue<float> delayTimeSmoother{0.5f};
    juce::SmoothedValue<float> delayTiltSmoother{0.0f};
    juce::SmoothedValue<float> delayFeedbackSmoother{0.15f};
    juce::SmoothedValue<float> delayReturnGainSmoother{0.7943282f};
    juce::SmoothedValue<float> masterGainSmoother{1.0f};

    JUCE_DECLARE_NON_COPYABLE (EffectSection)
};
