#pragma once

#include "engine/Biquad.h"
#include "engine/OnePole.h"
#include "engine/Saturator.h"
#include "engine/TapeBlockState.h"
#include "engine/WhiteNoise.h"
#include "engine/WobbleSnapshot.h"

#include <juce_core/juce_core.h>

/**
    A track's tape chain: normal tape's treble loss on what the heads read,
    the head level and the drive, the tape noise (pink, shaped by the tape's
    tone), the limiter and the wobble. Each chain keeps its own filter states
    and noise sequence; the stages whose arithmetic is the same for every
    track run for up to four tracks at once, one in each lane (TrackLanes.h),
    and give the same samples as running each track alone.

    A Lane is one track's 32-sample block. A mono block carries the signal in
    left; its right channel is scratch until the wobble, which writes the
    processed left to both channels.

    Thread contract: the stages run on the audio thread. prepare() where the
    host prepares (never beside processing); setDrive() from any thread (the
    drive stage picks it up at its next block).
*/
class TapeChain
{
public:
    static constexpr int blockSize = 32;

    struct Lane
    {
        TapeChain* chain = nullptr;
        float* left = nullptr;
        float* right = nullptr;
        bool mono = false;
    };

    /** The track number decides which wobble filter a mono track goes through. */
    explicit TapeChain (int trackNumber);

    void prepare (double sampleRate);
    void setDrive (float drive) noexcept { saturator.setDrive (drive); }

    /** Normal tape dulls the treble; chrome passes it (and a change to chrome
        empties the filter). Up to four lanes. */
    static void applyTapeLowpass (const Lane* lanes, int count, int numSamples, const TapeBlockState&) noexcept;

    /** The head level over the block, then the drive when driven (a moving
        tape with a sample). Mono: left only. */
    void applyHeadLevelAndDrive (float* left, float* right, int numSamples, bool mono, bool driven, const TapeBlockState&) noexcept;

    /** While the tape moves the noise and the limiter, then the wobble. Up to four lanes. */
    static void applyNoiseLimiterAndWobble (const Lane* lanes, int count, int numSamples, const TapeBlockState&) noexcept;

    /** The limiter on its own (a monitored input): the stage before it drove
        with drive; envelope carries over between blocks. right may be null. */
    static void limit (float* left, float* right, int numSamples, float drive, float& envelope) noexcept;

    /** The wobble filters hold nothing, so silence in stays silence out. */
    bool isWobbleSilent() const noexcept { return wobble.filterA.isStateZero() && wobble.filterB.isStateZero(); }

    /** Moves on what a silent block through the wobble would have moved: its gains. */
    void skipSilentWobble (bool mono, int numSamples, const TapeBlockState&) noexcept;

private:
    void takeWobbleSettings (bool mono, const TapeBlockState&) noexcept;
    static void addNoise (const Lane* lanes, int count, int numSamples, const TapeBlockState&) noexcept;
    static void applyLimiter (const Lane* lanes, int count, int numSamples) noexcept;
    static void applyWobble (const Lane* lanes, int count, int numSamples, const TapeBlockState&) noexcept;

    const int trackNumber;
    Saturator saturator;
    float envelope = 0.0f;
    OnePole tapeLowpass[2];
    bool lastChrome = false;
    WhiteNoise whiteNoise;
    float pink[2][3]{};
    Biquad noiseShelf[2];
    OnePole noiseLowpass[2];
    WobbleSnapshot wobble;

    JUCE_DECLARE_NON_COPYABLE (TapeChain)
};
