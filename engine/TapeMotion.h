#pragma once

#include "Biquad.h"
#include "TapeDriftGenerator.h"
#include "TapeLfo.h"
#include "WobbleSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// The tape's imperfections, advanced once per 32-sample block by the
// transport: wow, flutter and drift bend the tape speed; two wobble
// oscillators drive a treble dip and level dropouts that every track applies
// through its WobbleSnapshot; and the level and colour of the tape hiss follow
// the tape speed and the tape type.
//
// Thread contract: the setters may be called from any thread; they store
// atomics that the audio thread applies at the start of the next block
// (applyPendingSettings). Everything else runs on the audio thread, except
// prepare(), which runs while the audio thread is stopped. No allocation
// outside the constructor.
class TapeMotion
{
public:
    // Defaults of the parameters that drive this state.
    static constexpr float defaultWobble = 0.5f;
    static constexpr float defaultNoiseTarget = 0.002f; // 0.2 * 0.2 * 0.05

    TapeMotion() noexcept;

    void prepare (double sampleRate) noexcept;

    // Setters, any thread.
    void setWobble (float v) noexcept { pendingWobble.store (v); }
    void setWowAmount (float v) noexcept { pendingWowAmount.store (v); }
    void setFlutterAmount (float v) noexcept { pendingFlutterAmount.store (v); }
    void setDriftAmount (float v) noexcept { pendingDriftAmount.store (v); }
    void setWowFrequency (float hz) noexcept { pendingWowFrequency.store (hz); }
    void setFlutterFrequency (float hz) noexcept { pendingFlutterFrequency.store (hz); }
    void setNoiseLevel (float v) noexcept { pendingNoiseTarget.store (v * v * 0.05f); }
    void setDropoutsAmount (float v) noexcept;
    void setChromeTape (bool isChrome) noexcept { chrome.store (isChrome); }

    // Audio thread, once per block, in the transport's order.
    void applyPendingSettings() noexcept;
    void advanceNoiseRamp() noexcept;

    // Returns the current speed with wow, flutter and drift applied.
    double modulateSpeed (double currentSpeed) noexcept;

    // Updates the noise colour and the wobble shelves and gains from the
    // smoothed speed magnitude and the modulated current speed.
    void updateToneAndWobble (double smoothedSpeedMagnitude, double currentSpeed) noexcept;

    // Readers for the tracks, audio thread, after the block step.
    float getNoiseLevel() const noexcept { return noiseLevel; }
    void getNoiseToneSnapshot (Biquad& shelf, float coefficients[2]) const noexcept;
    void getWobbleSnapshot (WobbleSnapshot& snapshot) const noexcept;
    bool isChromeTape() const noexcept { return chrome.load(); }

    // Inspection of the block state (audio thread).
    float getWobbleGainA() const noexcept { return wobbleGainA; }
    float getWobbleGainB() const noexcept { return wobbleGainB; }
    float getNoiseShelfGainDecibels() const noexcept { return noiseShelf.getGainDecibels(); }
    float getNoiseLowPassG() const noexcept { return noiseG; }
    const TapeLfo& getWow() const noexcept { return wow; }
    const TapeLfo& getFlutter() const noexcept { return flutter; }
    const TapeDriftGenerator& getDrift() const noexcept { return drift; }

private:
    TapeLfo wow;
    float wowAmount = 0.5f;
    float wowFrequency = 3.0f;
    TapeLfo flutter;
    float flutterAmount = 0.4f;
    float flutterFrequency = 30.0f;
    TapeDriftGenerator drift;
    float wobbleSquared = defaultWobble * defaultWobble;

    TapeLfo wobbleA;
    TapeLfo wobbleB;
    Biquad wobbleShelfA;
    Biquad wobbleShelfB;
    juce::LinearSmoothedValue<float> dropoutRamp;
    float wobbleGainA = 1.0f;
    float wobbleGainB = 1.0f;
    float wobbleSampleRate = 44100.0f;

    juce::LinearSmoothedValue<float> noiseRamp;
    float noiseLevel = 0.0f;
    std::atomic<bool> chrome{false};
    Biquad noiseShelf;
    float noiseG = 0.0f;
    float noiseH = 1.0f;
    float sampleRate = 44100.0f;

    std::atomic<float> pendingWobble{defaultWobble};
    std::atomic<float> pendingWowAmount{0.5f};
    std::atomic<float> pendingFlutterAmount{0.4f};
    std::atomic<float> pendingDriftAmount{0.5f};
    std::atomic<float> pendingWowFrequency{3.0f};
    std::atomic<float> pendingFlutterFrequency{30.0f};
    std::atomic<float> pendingNoiseTarget{defaultNoiseTarget};
    std::atomic<float> pendingDropoutTarget;
};
