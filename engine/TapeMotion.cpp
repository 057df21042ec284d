/*
 * Steps the tape's modulation once per 32-sample block. applyPendingSettings copies the setters'
 * atomics into plain fields and retargets the noise and dropout ramps. modulateSpeed bends the
 * transport's speed with wow, flutter and drift. updateToneAndWobble sets the hiss shelf and
 * low-pass from the speed and turns the two wobble oscillators into treble-shelf gains and dropout
 * gains. The snapshot getters copy what the last step left for the tracks.
 */
#include "TapeMotion.h"

#include "FastTan.h"

#include <cmath>

namespace
{
    constexpr float shelfFrequencyWobble = 8560.0f;
    constexpr float shelfFrequencyNoise = 6000.0f;
    constexpr float blockSize = 32.0f;
    constexpr int constructionRampBlocks = 13; // 10 ms of 32-sample blocks at 44.1 kHz

    float dropoutTargetFor (float amount) noexcept
    {
        // Negative amounts count as 0; 0.2 gives about 0.089, and 1 gives 1.
        return (float) std::pow ((double) juce::jmax (0.0f, amount), 1.5);
    }
} // namespace

TapeMotion::TapeMotion() noexcept
    : pendingDropoutTarget (dropoutTargetFor (0.2f))
{
    wow.shape = TapeLfo::sine;
    wow.smoothing = 0.0f;
    flutter.shape = TapeLfo::sine;
    flutter.smoothing = 0.0f;

    drift.wobble = defaultWobble;
    drift.driftAmount = 0.5f;

    wobbleA.shape = TapeLfo::randomHold;
    wobbleA.smoothing = 1.0f;
    wobbleB.shape = TapeLfo::randomHold;
    wobbleB.smoothing = 1.0f;
    // A quarter cycle apart, so the two random-hold oscillators draw their new values in different
    // blocks.
    wobbleB.phase = 0.25f;

    wobbleShelfA.setup (Biquad::highShelf, 0.0f, shelfFrequencyWobble, 44100.0f, 1.0f);
    wobbleShelfB.setup (Biquad::highShelf, 0.0f, shelfFrequencyWobble, 44100.0f, 1.0f);
    noiseShelf.setup (Biquad::highShelf, 0.0f, shelfFrequencyNoise, 44100.0f, 1.0f);

    // Both ramps fade in from 0 to their defaults.
    noiseRamp.reset (constructionRampBlocks);
    noiseRamp.setCurrentAndTargetValue (0.0f);
    noiseRamp.setTargetValue (pendingNoiseTarget.load());
    dropoutRamp.reset (constructionRampBlocks);
    dropoutRamp.setCurrentAndTargetValue (0.0f);
    dropoutRamp.setTargetValue (pendingDropoutTarget.load());
}

void TapeMotion::prepare (double newSampleRate) noexcept
{
    // Also rejects NaN, since any comparison with NaN is false.
    if (!(newSampleRate > 0.0))
        return;

    sampleRate = (float) newSampleRate;
    wobbleSampleRate = (float) newSampleRate;
    drift.sampleRate = (float) newSampleRate;

    wobbleShelfA.setSampleRate (sampleRate);
    wobbleShelfB.setSampleRate (sampleRate);
    noiseShelf.setSampleRate (sampleRate);

    // 10 ms of blocks; the noise ramp counts in double precision, the dropout
    // ramp with the single-precision constant, so the two can differ by one.
    noiseRamp.reset ((int) std::floor (newSampleRate * 0.0003125));
    // Current and target are set together, so after prepare the levels jump straight to the
    // pending targets. At 44100 Hz both ramps are 13 blocks (13.78 floored).
    noiseRamp.setCurrentAndTargetValue (pendingNoiseTarget.load());
    dropoutRamp.reset ((int) std::floor ((double) sampleRate * (double) 0.0003125f));
    dropoutRamp.setCurrentAndTargetValue (pendingDropoutTarget.load());
}

void TapeMotion::setDropoutsAmount (float v) noexcept
{
    pendingDropoutTarget.store (dropoutTargetFor (v));
}

void TapeMotion::applyPendingSettings() noexcept
{
    const float wobble = pendingWobble.load();
    drift.wobble = wobble;
    // Scales all speed modulation; the default wobble of 0.5 gives a quarter.
    wobbleSquared = wobble * wobble;
    wowAmount = pendingWowAmount.load();
    flutterAmount = pendingFlutterAmount.load();
    drift.driftAmount = pendingDriftAmount.load();
    wowFrequency = pendingWowFrequency.load();
    flutterFrequency = pendingFlutterFrequency.load();

    const float noiseTarget = pendingNoiseTarget.load();

    if (noiseTarget != noiseRamp.getTargetValue())
        noiseRamp.setTargetValue (noiseTarget);

    const float dropoutTarget = pendingDropoutTarget.load();

    if (dropoutTarget != dropoutRamp.getTargetValue())
        dropoutRamp.setTargetValue (dropoutTarget);
}

void TapeMotion::advanceNoiseRamp() noexcept
{
    noiseLevel = noiseRamp.getNextValue();
}

double TapeMotion::modulateSpeed (double currentSpeed) noexcept
{
    // The oscillators run at a rate proportional to the tape speed, so they
    // stop with the tape.
    const float r = (float) std::abs (currentSpeed) * blockSize / sampleRate;
    // The increment is in cycles per block. At unity speed and 44100 Hz, r is about 0.000726, so 3
    // Hz wow steps 0.00218 per block, one cycle in about 459 blocks.
    wow.increment = wow.rate = r * wowFrequency;
    wow.recalculate = true;
    flutter.increment = flutter.rate = r * flutterFrequency;
    flutter.recalculate = true;

    const float w = wow.next() * wowAmount;
    const float f = flutter.next() * flutterAmount;
    // The drift runs regardless of the speed but multiplies into it, so a stopped tape stays
    // stopped.
    const float d = drift.next();

    const float semitones = (f + w + d) * wobbleSquared;

    // Below a thousandth of a semitone the speed passes unchanged; 0.12 semitones multiplies it by
    // about 1.007.
    if (std::abs (semitones) > 0.001f)
        return currentSpeed * std::pow (2.0, (double) semitones / 12.0);

    return currentSpeed;
}

void TapeMotion::updateToneAndWobble (double s, double currentSpeed) noexcept
{
    const bool isChrome = chrome.load();

    // Hiss gets brighter with the tape speed; normal tape is brighter than
    // chrome to begin with.
    float shelfGain = isChrome ? 0.0f : 7.5f;

    // Effectively s > 1. The factor is about 0 at s = 1, so the gain rises without a jump; at s =
    // 2 it is about 0.40, giving 9.9 dB on normal tape.
    if (s > 0.001 && s > 1.0)
    {
        const auto factor = (float) (1.122143 - 1.748574 * std::exp (-0.4435606 * s));
        shelfGain += factor * (isChrome ? 8.0f : 6.0f);
    }

    if (shelfGain != noiseShelf.getGainDecibels())
        noiseShelf.setGainDecibels (shelfGain);

    // ... and loses its top end as the tape slows down.
    const float cutoff = (float) juce::jmin (25000.0 * s * s, 25000.0);
    const float x = cutoff / sampleRate;
    noiseG = fastTanPi (x);
    // The same g and 1 / (1 + g) pair form as the oscillator filters, handed to the tracks by
    // getNoiseToneSnapshot.
    noiseH = 1.0f / (noiseG + 1.0f);

    // Wobble oscillators at 8.5 Hz for unity speed.
    const float wobbleIncrement = (float) std::abs (currentSpeed) * 8.5f * blockSize / wobbleSampleRate;
    wobbleA.increment = wobbleA.rate = wobbleIncrement;
    wobbleA.recalculate = true;
    wobbleB.increment = wobbleB.rate = wobbleIncrement;
    wobbleB.recalculate = true;

    const float depth = dropoutRamp.getNextValue() * 0.5f;
    // Random-hold outputs lie in [-1, 1), so a and b run from 0 down to about -2 * depth. At full
    // dropouts the depth is 0.5, and the shelves cut down to -20 dB.
    const float a = (wobbleA.next() - 1.0f) * depth;
    const float b = (wobbleB.next() - 1.0f) * depth;

    // Gains are compared in decibels and set only when they differ.
    if (a * 20.0f != wobbleShelfA.getGainDecibels())
        wobbleShelfA.setGainDecibels (a * 20.0f);

    if (b * 20.0f != wobbleShelfB.getGainDecibels())
        wobbleShelfB.setGainDecibels (b * 20.0f);

    const auto dropoutGain = [] (float v)
    {
        // The level dips only below -0.5, which needs a dropout level above 0.5 (amount above
        // about 0.63); -0.75 gives 0.75, and -1 gives 0.
        if (v < -0.5f)
        {
            const float e = 2.0f * (v + 0.5f);
            return 1.0f - e * e;
        }

        return 1.0f;
    };

    wobbleGainA = dropoutGain (a);
    wobbleGainB = dropoutGain (b);
}

void TapeMotion::getNoiseToneSnapshot (Biquad& shelf, float coefficients[2]) const noexcept
{
    shelf.copySettingsFrom (noiseShelf);
    coefficients[0] = noiseG;
    coefficients[1] = noiseH;
}

void TapeMotion::getWobbleSnapshot (WobbleSnapshot& snapshot) const noexcept
{
    snapshot.filterA.copySettingsFrom (wobbleShelfA);
    snapshot.filterB.copySettingsFrom (wobbleShelfB);
    snapshot.targetA = wobbleGainA;
    snapshot.targetB = wobbleGainB;
}
