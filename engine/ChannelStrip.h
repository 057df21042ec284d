#pragma once

#include "engine/Biquad.h"
#include "engine/OnePole.h"
#include "engine/TapeBlockState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <limits>

/**
    A track's channel strip: mute and solo, the low and high shelves, the
    high-pass, level and pan, and the two sends. The settings glide from
    their targets; the filters keep their state between blocks. The strips of
    up to four tracks run at once, one in each lane (TrackLanes.h), and give
    the same samples as each strip alone.

    A Lane is one track's 32-sample block; a mono block carries the signal in
    left and comes out panned onto both channels.

    Thread contract: the setters and getters from any thread (atomics the
    audio thread picks up at its next block); process(), addSends() and the
    silence calls on the audio thread; prepare() where the host prepares
    (never beside processing).
*/
class ChannelStrip
{
public:
    static constexpr int blockSize = 32;

    struct Lane
    {
        ChannelStrip* strip = nullptr;
        float* left = nullptr;
        float* right = nullptr;
        bool mono = false;
    };

    ChannelStrip();

    void prepare (double sampleRate);

    void setLevel (float gain) noexcept { levelTarget.store (gain); }
    void setPan (float newPan) noexcept { panTarget.store (newPan); }
    void setHighEq (float decibels) noexcept { highEqTarget.store (decibels); }
    void setLowEq (float decibels) noexcept { lowEqTarget.store (decibels); }
    void setReverbSend (float gain) noexcept { reverbSendTarget.store (gain); }
    void setDelaySend (float gain) noexcept { delaySendTarget.store (gain); }
    void setMute (bool shouldMute) noexcept { mute.store (shouldMute); }
    void setSolo (bool shouldSolo) noexcept { solo.store (shouldSolo); }
    bool isSolo() const noexcept { return solo.load(); }

    /** Mute and solo (a soloed track sounds even when muted), shelves,
        high-pass, level and pan of up to four lanes. */
    static void process (const Lane* lanes, int count, int numSamples, const TapeBlockState&) noexcept;

    /** Adds the block to both send buses at four times the send levels. */
    void addSends (const float* left, const float* right, int numSamples,
                   juce::AudioBuffer<float>& reverbBus, juce::AudioBuffer<float>& delayBus) noexcept;

    /** No filter holds signal and no setting glides: a silent block leaves
        the strip as rendering it would, bar the mute gain (skipSilentBlock). */
    bool isSilentAndSettled() const noexcept;
    void skipSilentBlock (const TapeBlockState&) noexcept;

private:
    float getMuteTarget (const TapeBlockState&) const noexcept;
    void beginBlock (bool mono, const TapeBlockState&) noexcept;

    std::atomic<float> levelTarget{1.0f}, panTarget{0.0f}, highEqTarget{0.0f}, lowEqTarget{0.0f};
    std::atomic<float> reverbSendTarget{0.0f}, delaySendTarget{0.0f};
    std::atomic<bool> mute{false}, solo{false};

    juce::SmoothedValue<float> level{1.0f}, pan{0.0f}, highEqGain{0.0f}, lowEqGain{0.0f};
    juce::SmoothedValue<float> reverbSend{0.0f}, delaySend{0.0f};
    float muteGain = 0.0f;
    float panPosition = std::numeric_limits<float>::quiet_NaN(), panLeftGain = 1.0f, panRightGain = 1.0f;
    Biquad highShelf[2], lowShelf[2];
    OnePole highPass[2];

    JUCE_DECLARE_NON_COPYABLE (ChannelStrip)
};
