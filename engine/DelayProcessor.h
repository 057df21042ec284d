#pragma once

#include "EqualPowerMix.h"

#include "TiltFilter.h"

#include <vector>

/** The send delay: a stereo pair of long delay lines read with Catmull-Rom
    interpolation, feedback through the tilt filter, and an equal-power
    wet/dry mix.

    A new delay time glides: the target is approached once per block by a
    one-pole smoother (coefficient 500 / sample rate), and inside a block the
    read position moves linearly from the last block's delay to the new one.
    Delays below 2 ms pass the input straight through as the wet signal and
    fade the lines' input out over 10 ms; rising above 2 ms again fades it
    back in over 10 ms, as does the first 10 ms after construction or `reset`.

    The longest delay is 192000 samples; the lines are a few samples longer,
    so the interpolation at the longest delay never reaches the sample just
    written. The value written into a line is held within +-64 so that even
    feedback 1 through a resonant tilt setting stays finite.

    Thread contract: construct and `prepare` on the message thread before
    processing starts; `prepare` allocates the lines (once) and may run again
    later. Everything else runs on the audio thread and neither allocates nor
    locks; `getSyncedDelaySeconds` and `getEffectiveTempo` are pure and may be
    called anywhere. `process` before the first `prepare` leaves the audio
    untouched.
*/
class DelayProcessor
{
public:
    static constexpr int maximumDelaySamples = 192000;
    static constexpr int lineSize = maximumDelaySamples + 4;
    static constexpr int maximumBlockSize = 32;
    static constexpr float lineLimit = 64.0f;

    /** A host tempo that is missing (pass 0), zero, negative or not finite counts as 120 BPM. */
    static float getEffectiveTempo (double hostTempoBpm) noexcept;

    /** Delay time in seconds of sync note `syncIndex` of the shared note
        table ("1/32" to "4/4", clamped to it) at the given tempo:
        beats × 60 / effective tempo. */
    static float getSyncedDelaySeconds (int syncIndex, double tempoBpm) noexcept;

    DelayProcessor();

    /** Sets the rate-dependent constants; allocates the lines on first use. */
    void prepare (double sampleRate, int maximumBlockSizeHint = maximumBlockSize);

    /** Clears both lines and the filter states and arms the fade-in. The
        delay times are kept. */
    void reset() noexcept;

    /** Processes a stereo block in place; longer blocks are taken 32 samples at a time. */
    void process (float* left, float* right, int numSamples) noexcept;

    /** As process, except that a block of silent input, once the output has
        stayed below -120 dBFS for longer than the delay time with the delay
        steady (no glide, no fade-in, settings unchanged), is not computed:
        the block stays silent and the positions it would write are cleared.
        Returns false for such a skipped block. */
    bool processUnlessSilent (float* left, float* right, int numSamples) noexcept;

    /** One step of the delay-time smoother without processing (for blocks
        in which the delay is switched off): the glide goes on. */
    void smoothDelayTime() noexcept;

    /** Target delay in samples, clamped to 0 to 192000; a NaN is ignored. */
    void setDelaySamples (float samples) noexcept;

    /** Feedback of the delayed signal into the lines, 0 to 1. */
    void setFeedback (float newFeedback) noexcept;

    /** Tone of the repeats, -1 (low-pass) to 1 (high-pass). */
    void setTilt (float newTilt) noexcept;

    /** Equal-power wet/dry balance, 0 (dry) to 1 (wet). */
    void setMix (float newMix) noexcept;

    bool isPrepared() const noexcept { return !lineLeft.empty(); }
    float getCurrentDelaySamples() const noexcept { return currentDelay; }
    float getTargetDelaySamples() const noexcept { return targetDelay; }
    float getMinimumDelaySamples() const noexcept { return minimumDelay; }
    float getFeedback() const noexcept { return feedback; }
    float getTilt() const noexcept { return tilt; }
    float getMix() const noexcept { return wetDry.mix; }
    bool isFadingIn() const noexcept { return fadingIn; }
    float getFadeGain() const noexcept { return fadeGain; }

private:
    void processChunk (float* left, float* right, int numSamples) noexcept;
    void processDelayed (float* left, float* right, int numSamples, bool tiltActive) noexcept;
    void processBypassed (float* left, float* right, int numSamples, bool tiltActive) noexcept;
    void stepSmoother() noexcept;

    inline int wrap (int position) const noexcept
    {
        return position >= lineSize ? position - lineSize : position;
    }

    std::vector<float> lineLeft, lineRight;
    int writeIndex = 0;

    TiltFilter tiltFilter;

    float currentDelay = 0.0f, targetDelay = 0.0f, previousDelay = 0.0f;
    float smoothingCoefficient = 500.0f / 44100.0f;
    float feedback = 0.0f;
    EqualPowerMix wetDry;
    float tilt = 0.0f;
    bool fadingIn = true;
    float fadeGain = 0.0f;
    float fadeStep = 1.0f / (0.01f * 44100.0f);
    float minimumDelay = 0.002f * 44100.0f;

    // Silence skipping: how long input and output have been silent, and the
    // settings of the last rendered block.
    int quietSamples = 0;
    float renderedFeedback = 0.0f, renderedTilt = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayProcessor)
};
