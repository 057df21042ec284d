// TapeTrack: the tape chain (head level, drive, noise, limiter, wobble) and
// the channel strip (mute/solo, EQ, high-pass, level, pan). Audio thread only.

#include "engine/TapeTrack.h"

#include <cmath>

void TapeTrack::processTapeChain (juce::AudioBuffer<float>& block, bool mono, const TapeBlockState& tape) noexcept
{
    const auto numSamples = juce::jmin (block.getNumSamples(), blockSize);
    const auto channels = mono ? 1 : 2;
    const auto frames = blockSampleFrames;

    // 1. Head level: the motor's playback level over this block.
    for (int c = 0; c < channels; ++c)
    {
        auto* samples = block.getWritePointer (c);
        const auto step = (tape.motorLevel - tape.previousMotorLevel) / static_cast<float> (blockSize);

        for (int k = 0; k < numSamples; ++k)
            samples[k] *= tape.previousMotorLevel + static_cast<float> (k) * step;
    }

    // 2. Drive.
    if (tape.tapeMoving && frames > 0)
        playbackSaturator.process (block, mono ? Saturator::Channels::firstOnly : Saturator::Channels::stereo);

    // 3. Drive meter.
    driveSum.addFrom (0, 0, block, 0, 0, numSamples);
    driveSum.addFrom (1, 0, block, mono ? 0 : 1, 0, numSamples);

    // 4. Tape noise and limiter.
    if (tape.tapeMoving)
    {
        addTapeNoise (block, mono, tape);
        applyTapeLimiter (block, playbackSaturator, playbackEnvelope, mono);
    }

    // 5. Wobble (in mono it writes the same signal to both channels).
    if (tape.wobble != nullptr)
    {
        wobble.filterA.copySettingsFrom (tape.wobble->filterA);
        wobble.filterB.copySettingsFrom (tape.wobble->filterB);
        wobble.targetA = tape.wobble->targetA;
        wobble.targetB = tape.wobble->targetB;
    }

    wobble.mode = !mono ? WobbleSnapshot::stereo
                        : (trackNumber % 2 == 1 ? WobbleSnapshot::monoThroughA : WobbleSnapshot::monoThroughB);
    wobble.apply (block);
}

void TapeTrack::addTapeNoise (juce::AudioBuffer<float>& block, bool mono, const TapeBlockState& tape) noexcept
{
    const auto numSamples = juce::jmin (block.getNumSamples(), blockSize);
    noiseScratch.setSize (2, numSamples, false, false, true);

    const auto gain = 2.0f * tape.noiseLevel * (mono ? 0.5f : 1.0f);
    const auto channels = mono ? 1 : 2;

    for (int c = 0; c < channels; ++c)
    {
        if (tape.noiseShelf != nullptr)
            noiseShelf[c].copySettingsFrom (*tape.noiseShelf);

        noiseLowpass[c].g = tape.noiseLowpassG;
        noiseLowpass[c].h = tape.noiseLowpassH;
    }

    for (int k = 0; k < numSamples; ++k)
    {
        for (int c = 0; c < channels; ++c)
        {
            // Pink noise (three-pole approximation), shaped by the tape's shelf and low-pass.
            const auto w = noiseRandom.nextFloat() - 0.5f;
            auto* b = pink[c];
            b[0] = 0.99765f * b[0] + 0.099046f * w;
            b[1] = 0.963f * b[1] + 0.2965164f * w;
            b[2] = 0.57f * b[2] + 1.0526913f * w;
            const auto p = b[0] + b[1] + b[2] + 0.1848f * w;
            const auto y = noiseShelf[c].processSample (p);
            noiseScratch.setSample (c, k, noiseLowpass[c].lowpass (y) * gain);
        }
    }

    for (int c = 0; c < channels; ++c)
        block.addFrom (c, 0, noiseScratch, c, 0, numSamples);
}

void TapeTrack::applyTapeLimiter (juce::AudioBuffer<float>& buffer, const Saturator& driveSource, float& envelope, bool mono) noexcept
{
    const auto numSamples = juce::jmin (buffer.getNumSamples(), blockSize);
    auto* left = buffer.getWritePointer (0);
    auto* right = (!mono && buffer.getNumChannels() > 1) ? buffer.getWritePointer (1) : nullptr;
    const auto a = 1.0f - 0.3f * driveSource.getLastDrive();

    const auto shape = [] (float x)
    { return x * (x * x + 27.0f) / (9.0f * x * x + 27.0f); };

    for (int k = 0; k < numSamples; ++k)
    {
        const auto l = a * left[k];
        const auto r = a * (right != nullptr ? right[k] : left[k]);

        const auto detector = juce::jmax (std::abs (l), std::abs (r), std::abs (l - r));
        envelope += (detector - envelope) * (detector > envelope ? 0.05f : 0.00002f);
        const auto gain = envelope > 1.0f ? 1.0f / envelope : 1.0f;

        left[k] = shape (0.8f * gain * l);

        if (right != nullptr)
            right[k] = shape (0.8f * gain * r);
    }
}

void TapeTrack::processChannelStrip (juce::AudioBuffer<float>& block, bool mono, const TapeBlockState& tape) noexcept
{
    const auto numSamples = juce::jmin (block.getNumSamples(), blockSize);
    auto* left = block.getWritePointer (0);
    auto* right = block.getWritePointer (1);

    // 1. Mute and solo; a soloed track sounds even when muted.
    const auto isSoloed = solo.load();
    const auto muteTarget = ((mute.load() && !isSoloed) || (tape.anyTrackSoloed && !isSoloed)) ? 0.0f : 1.0f;
    {
        const auto step = (muteTarget - muteGain) / static_cast<float> (blockSize);

        for (int k = 0; k < numSamples; ++k)
        {
            const auto g = muteGain + static_cast<float> (k) * step;
            left[k] *= g;

            if (!mono)
                right[k] *= g;
        }

        muteGain = muteTarget;
    }

    // 2. EQ gains, once per block.
    lowEqGain.setTargetValue (lowEqTarget.load());
    highEqGain.setTargetValue (highEqTarget.load());
    lowShelf[0].setGainDecibels (lowEqGain.getNextValue());
    highShelf[0].setGainDecibels (highEqGain.getNextValue());

    if (!mono)
    {
        lowShelf[1].copySettingsFrom (lowShelf[0]);
        highShelf[1].copySettingsFrom (highShelf[0]);
    }

    // 3. Pan, once per block.
    pan.setTargetValue (panTarget.load());
    const auto h = (pan.getNextValue() + 1.0f) * 0.5f;
    const auto leftGain = std::pow (juce::jmax (0.0f, 1.0f - h * h), 1.5f);
    const auto rightGain = std::pow (juce::jmax (0.0f, 1.0f - (1.0f - h) * (1.0f - h)), 1.5f);

    // 4. Shelves, high-pass and level per sample.
    level.setTargetValue (levelTarget.load());

    for (int k = 0; k < numSamples; ++k)
    {
        const auto v = level.getNextValue();

        const auto y = highShelf[0].processSample (lowShelf[0].processSample (left[k]));
        const auto l = (y - highPass[0].lowpass (y)) * v;

        float r;

        if (!mono)
        {
            const auto yr = highShelf[1].processSample (lowShelf[1].processSample (right[k]));
            r = (yr - highPass[1].lowpass (yr)) * v;
        }
        else
        {
            r = l;
        }

        left[k] = l * leftGain;
        right[k] = r * rightGain;
    }
}
