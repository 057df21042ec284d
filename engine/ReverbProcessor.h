#pragma once

#include "EqualPowerMix.h"

#include "TiltFilter.h"

#include <vector>

/** The send reverb: a predelay, then a modulated, cross-coupled allpass tank,
    then the tilt filter, then an equal-power wet/dry mix.

    The tank sums the stereo input to mono (times 0.2), diffuses it through
    four allpasses and feeds two halves that cross-couple through slowly
    modulated taps: the decay sets how much of each half's output returns
    into the other, the cutoff sets the one-pole damping inside the loop
    (1 = none). Two slow cosine oscillators (0.5 Hz and 0.3 Hz at 48 kHz,
    stepped every 32 samples) move the taps.

    The predelay lines hold as many samples as the longest predelay the
    owner asks for at `prepare` (at most 192000): a quarter of a second at
    the rate is all the processor's setting reaches, a sixteenth of the full
    length at 48 kHz.

    Thread contract: construct and `prepare` on the message thread before
    processing starts; `prepare` allocates the tank (once) and the predelay
    lines (again only when a longer predelay is asked for, keeping what they
    hold) and may run again later without losing the tank's position.
    Everything else (`process`, `reset`, the setters) runs on the audio thread
    and neither allocates nor locks. `process` before the first `prepare`
    leaves the audio untouched.
*/
class ReverbProcessor
{
public:
    static constexpr int tankSize = 32768; // a power of two: positions wrap by masking
    static constexpr int predelayLineSize = 192000;
    static constexpr float maximumPredelaySamples = (float) (predelayLineSize - 1);
    static constexpr int maximumBlockSize = 32;

    ReverbProcessor();

    /** Normalises the tilt filter's frequencies; allocates the tank on first
        use and lines for predelays up to longestPredelaySamples (limited to
        maximumPredelaySamples) unless they are long enough already. */
    void prepare (double sampleRate, int maximumBlockSizeHint = maximumBlockSize, float longestPredelaySamples = maximumPredelaySamples);

    /** Clears the tank, the predelay lines and the filter states. The
        oscillators and the tilt crossfade keep running. */
    void reset() noexcept;

    /** Processes a stereo block in place; longer blocks are taken 32 samples at a time. */
    void process (float* left, float* right, int numSamples) noexcept;

    /** As process, except that a block of silent input meeting a tail that
        has stayed below -120 dBFS (longer than sound takes through the
        predelay and twice around the tank, with the settings unchanged) is
        not computed: the block stays silent, the positions it would write are
        cleared and the read positions and the modulation move on as if it had
        been rendered. Returns false for such a skipped block. */
    bool processUnlessSilent (float* left, float* right, int numSamples) noexcept;

    /** Predelay in samples: a value p of 1 or more delays by p - 1 samples,
        below 1 the predelay is bypassed. Limited to the lines' length
        (maximumPredelaySamples before the first prepare). */
    void setPredelaySamples (float samples) noexcept;

    /** Cross-coupling of the two tank halves, 0 to 1. */
    void setDecay (float newDecay) noexcept;

    /** One-pole coefficient of the damping inside the tank, 0 to 1 (1 = no damping). */
    void setCutoff (float newCutoff) noexcept;

    /** Tone of the wet signal, -1 (low-pass) to 1 (high-pass). */
    void setTilt (float newTilt) noexcept;

    /** Equal-power wet/dry balance, 0 (dry) to 1 (wet). */
    void setMix (float newMix) noexcept;

    bool isPrepared() const noexcept { return !tank.empty(); }
    float getPredelaySamples() const noexcept { return predelay; }
    float getDecay() const noexcept { return decay; }
    float getCutoff() const noexcept { return damping; }
    float getTilt() const noexcept { return tilt; }
    float getMix() const noexcept { return wetDry.mix; }

private:
    /** A cosine oscillator of amplitude 0.5 stepped every 32 samples. */
    struct Oscillator
    {
        void setFrequency (float cyclesPerSample) noexcept;
        void step() noexcept
        {
            const float next = current * k - previous;
            previous = current;
            current = next;
        }

        float previous = 0.0f, current = 0.0f, k = 0.0f;
    };

    void processChunk (float* left, float* right, int numSamples) noexcept;
    void applyPredelay (float* left, float* right, int numSamples) noexcept;
    void processTank (float* left, float* right, int numSamples) noexcept;
    void flushDenormals() noexcept;
    void skipSilence (int numSamples) noexcept;

    // Tank
    std::vector<float> tank;
    int writeIndex = 0;
    Oscillator oscillators[2];
    float tankMix = 1.0f;
    float inputGain = 0.2f;
    float decay = 0.5f;
    float allpassCoefficient = 0.625f;
    float damping = 0.5f;
    float lowPass1 = 0.0f, lowPass2 = 0.0f;

    // Predelay: both lines step together.
    std::vector<float> predelayLeft, predelayRight;
    int predelayIndex = 0;
    int predelayLength = predelayLineSize;

    TiltFilter tiltFilter;

    float predelay = 0.0f;
    float tilt = 0.0f;
    EqualPowerMix wetDry;

    // Silence skipping: how long input and output have been silent, and the
    // settings of the last rendered block.
    int quietSamples = 0;
    float renderedPredelay = 0.0f, renderedDecay = 0.0f, renderedDamping = 0.0f, renderedTilt = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbProcessor)
};
