#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The tone control of the send effects: one knob from a low-pass (tilt -1,
    440 Hz) through flat (0) to a high-pass (tilt 1, 5440 Hz).

    A stereo pair of two-pole state-variable filters in trapezoidal form
    (Q = 1). The cutoff follows tilt³, so most of the knob acts near the
    extremes. Around zero the filtered signal is crossfaded in: not at all
    below |tilt| 0.05, fully from 0.15 on, linearly in between; the crossfade
    moves in equal per-sample steps across a block so a tilt change does not
    click. Coefficients are computed once per block (`beginBlock`).

    Thread contract: audio thread only after `prepare`; never allocates.
*/
class TiltFilter
{
public:
    TiltFilter();

    /** Normalises the three corner frequencies to this sample rate. */
    void prepare (double sampleRate);

    /** Clears the filter states; the crossfade position is kept. */
    void reset() noexcept;

    /** Sets up one block of `numSamples`. Returns false, and leaves the
        crossfade where it is, when |tilt| is at or below `activeThreshold`:
        the block is then not to be filtered. */
    bool beginBlock (float tilt, float activeThreshold, int numSamples) noexcept;

    /** Steps the crossfade and filters one stereo sample in place. Only
        between a `beginBlock` that returned true and the end of that block. */
    inline void processSample (float& left, float& right) noexcept
    {
        crossfade += crossfadeStep;
        left += (filter (left, leftState) - left) * crossfade;
        right += (filter (right, rightState) - right) * crossfade;
    }

    /** Ends a block begun by a successful `beginBlock`: the crossfade lands
        exactly on its target. */
    void endBlock() noexcept { crossfade = crossfadeTarget; }

    /** Filters a whole block in place when the tilt is active. */
    void process (float* left, float* right, int numSamples, float tilt, float activeThreshold) noexcept;

    /** Snaps filter states that have decayed to nothing to exactly zero. */
    void flushDenormals() noexcept;

    float getCrossfade() const noexcept { return crossfade; }

private:
    struct State
    {
        float s1 = 0.0f, s2 = 0.0f;
    };

    inline float filter (float x, State& s) const noexcept
    {
        const float hp = (x - r2 * s.s1 - g * s.s1 - s.s2) * h;
        const float bp = g * hp + s.s1;
        s.s1 = g * hp + bp;
        const float lp = g * bp + s.s2;
        s.s2 = g * bp + lp;
        return lowPass ? lp : hp;
    }

    float g = 0.0f, r2 = 1.0f, h = 1.0f;
    bool lowPass = false;
    State leftState, rightState;
    float crossfade = 0.0f, crossfadeStep = 0.0f, crossfadeTarget = 0.0f;
    float base440 = 0.0f, span13000 = 0.0f, span5000 = 0.0f;
};
