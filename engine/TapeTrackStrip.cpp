// TapeTrack: the tape chain (head level, drive, noise, limiter, wobble) and
// the channel strip (mute/solo, EQ, high-pass, level, pan), and the silent
// block of a stopped track. Audio thread only.
//
// Every stage runs over the whole block with its filter state held in locals;
// the arithmetic per sample is the same as one sample at a time.

#include "engine/TapeTrack.h"

#include <cmath>

namespace
{
    /** Pink noise (three-pole approximation) from white, shaped by the tape's
        shelf and low-pass and added to the block; the channels run side by
        side with every state in a local. */
    template <int channels, typename Pole>
    void shapeNoise (juce::AudioBuffer<float>& block, const float (*white)[TapeTrack::blockSize], float (*pink)[3], Biquad* shelves,
                     Pole* lowpasses, float gain, int numSamples) noexcept
    {
        constexpr auto size = static_cast<size_t> (channels);
        float b[size][3];
        Biquad shelf[size];
        float state[size], g[size], h[size];
        float* out[size];

        for (int c = 0; c < channels; ++c)
        {
            for (int i = 0; i < 3; ++i)
                b[c][i] = pink[c][i];

            shelf[c] = shelves[c];
            state[c] = lowpasses[c].state;
            g[c] = lowpasses[c].g;
            h[c] = lowpasses[c].h;
            out[c] = block.getWritePointer (c);
        }

        for (int k = 0; k < numSamples; ++k)
        {
            for (int c = 0; c < channels; ++c)
            {
                const auto w = white[c][k];
                b[c][0] = 0.99765f * b[c][0] + 0.099046f * w;
                b[c][1] = 0.963f * b[c][1] + 0.2965164f * w;
                b[c][2] = 0.57f * b[c][2] + 1.0526913f * w;
                const auto p = b[c][0] + b[c][1] + b[c][2] + 0.1848f * w;
                const auto y = shelf[c].processSample (p);
                const auto lp = (g[c] * y + state[c]) * h[c];
                state[c] = g[c] * (y - lp) + lp;
                out[c][k] += lp * gain;
            }
        }

        for (int c = 0; c < channels; ++c)
        {
            for (int i = 0; i < 3; ++i)
                pink[c][i] = b[c][i];

            shelves[c] = shelf[c];
            lowpasses[c].state = state[c];
        }
    }

    const float silence[TapeTrack::blockSize]{};
} // namespace

void TapeTrack::OnePole::lowpassBlock (float* samples, int numSamples) noexcept
{
    const auto cg = g, ch = h;
    auto s = state;

    for (int k = 0; k < numSamples; ++k)
    {
        const auto x = samples[k];
        const auto lp = (cg * x + s) * ch;
        s = cg * (x - lp) + lp;
        samples[k] = lp;
    }

    state = s;
}

void TapeTrack::processTapeChain (juce::AudioBuffer<float>& block, bool mono, const TapeBlockState& tape) noexcept
{
    const auto numSamples = juce::jmin (block.getNumSamples(), blockSize);
    const auto channels = mono ? 1 : 2;
    const auto frames = blockSampleFrames;

    // Head level: the motor's playback level over this block.
    for (int c = 0; c < channels; ++c)
    {
        auto* samples = block.getWritePointer (c);
        const auto step = (tape.motorLevel - tape.previousMotorLevel) / static_cast<float> (blockSize);

        for (int k = 0; k < numSamples; ++k)
            samples[k] *= tape.previousMotorLevel + static_cast<float> (k) * step;
    }

    // Drive.
    if (tape.tapeMoving && frames > 0)
        playbackSaturator.process (block, mono ? Saturator::Channels::firstOnly : Saturator::Channels::stereo);

    // Drive meter.
    driveSum.addFrom (0, 0, block, 0, 0, numSamples);
    driveSum.addFrom (1, 0, block, mono ? 0 : 1, 0, numSamples);

    // Tape noise and limiter.
    if (tape.tapeMoving)
    {
        addTapeNoise (block, mono, tape);
        applyTapeLimiter (block, playbackSaturator, playbackEnvelope, mono);
    }

    // Wobble (in mono it writes the same signal to both channels).
    takeWobbleSettings (mono, tape);
    wobble.apply (block);
}

void TapeTrack::takeWobbleSettings (bool mono, const TapeBlockState& tape) noexcept
{
    if (tape.wobble != nullptr)
    {
        wobble.filterA.copySettingsFrom (tape.wobble->filterA);
        wobble.filterB.copySettingsFrom (tape.wobble->filterB);
        wobble.targetA = tape.wobble->targetA;
        wobble.targetB = tape.wobble->targetB;
    }

    wobble.mode = !mono ? WobbleSnapshot::stereo
                        : (trackNumber % 2 == 1 ? WobbleSnapshot::monoThroughA : WobbleSnapshot::monoThroughB);
}

void TapeTrack::addTapeNoise (juce::AudioBuffer<float>& block, bool mono, const TapeBlockState& tape) noexcept
{
    const auto numSamples = juce::jmin (block.getNumSamples(), blockSize);
    const auto gain = 2.0f * tape.noiseLevel * (mono ? 0.5f : 1.0f);
    const auto channels = mono ? 1 : 2;

    for (int c = 0; c < channels; ++c)
    {
        if (tape.noiseShelf != nullptr)
            noiseShelf[c].copySettingsFrom (*tape.noiseShelf);

        noiseLowpass[c].g = tape.noiseLowpassG;
        noiseLowpass[c].h = tape.noiseLowpassH;
    }

    // White noise, drawn in the order the channels take it sample by sample.
    float white[2][blockSize];
    juce::Random random (noiseRandom.getSeed());

    for (int k = 0; k < numSamples; ++k)
        for (int c = 0; c < channels; ++c)
            white[c][k] = random.nextFloat() - 0.5f;

    noiseRandom.setSeed (random.getSeed());

    if (channels == 2)
        shapeNoise<2> (block, white, pink, noiseShelf, noiseLowpass, gain, numSamples);
    else
        shapeNoise<1> (block, white, pink, noiseShelf, noiseLowpass, gain, numSamples);
}

void TapeTrack::applyTapeLimiter (juce::AudioBuffer<float>& buffer, const Saturator& driveSource, float& envelope, bool mono) noexcept
{
    const auto numSamples = juce::jmin (buffer.getNumSamples(), blockSize);
    auto* left = buffer.getWritePointer (0);
    auto* right = (!mono && buffer.getNumChannels() > 1) ? buffer.getWritePointer (1) : nullptr;
    const auto a = 1.0f - 0.3f * driveSource.getLastDrive();

    const auto shape = [] (float x)
    { return x * (x * x + 27.0f) / (9.0f * x * x + 27.0f); };

    // The envelope runs sample by sample; the gains it gives are applied
    // and shaped afterwards, in a loop free of any dependency.
    float gains[blockSize];
    auto env = envelope;

    for (int k = 0; k < numSamples; ++k)
    {
        const auto l = a * left[k];
        const auto r = a * (right != nullptr ? right[k] : left[k]);

        const auto detector = juce::jmax (std::abs (l), std::abs (r), std::abs (l - r));
        env += (detector - env) * (detector > env ? 0.05f : 0.00002f);
        gains[k] = 0.8f * (env > 1.0f ? 1.0f / env : 1.0f);
    }

    envelope = env;

    for (int k = 0; k < numSamples; ++k)
        left[k] = shape (gains[k] * (a * left[k]));

    if (right != nullptr)
        for (int k = 0; k < numSamples; ++k)
            right[k] = shape (gains[k] * (a * right[k]));
}

void TapeTrack::processChannelStrip (juce::AudioBuffer<float>& block, bool mono, const TapeBlockState& tape) noexcept
{
    const auto numSamples = juce::jmin (block.getNumSamples(), blockSize);
    auto* left = block.getWritePointer (0);
    auto* right = block.getWritePointer (1);

    // Mute and solo; a soloed track sounds even when muted.
    const auto muteTarget = getMuteTarget (tape);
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

    // EQ gains, once per block (the coefficients change only with the gain).
    lowEqGain.setTargetValue (lowEqTarget.load());
    highEqGain.setTargetValue (highEqTarget.load());
    lowShelf[0].setGainDecibels (lowEqGain.getNextValue());
    highShelf[0].setGainDecibels (highEqGain.getNextValue());

    if (!mono)
    {
        lowShelf[1].copySettingsFrom (lowShelf[0]);
        highShelf[1].copySettingsFrom (highShelf[0]);
    }

    // Pan, once per block (the gains change only with the position).
    pan.setTargetValue (panTarget.load());
    const auto h = (pan.getNextValue() + 1.0f) * 0.5f;

    if (!(h == panPosition))
    {
        panPosition = h;
        panLeftGain = std::pow (juce::jmax (0.0f, 1.0f - h * h), 1.5f);
        panRightGain = std::pow (juce::jmax (0.0f, 1.0f - (1.0f - h) * (1.0f - h)), 1.5f);
    }

    const auto leftGain = panLeftGain;
    const auto rightGain = panRightGain;

    // Shelves, high-pass and level per sample.
    level.setTargetValue (levelTarget.load());
    float levels[blockSize];

    for (int k = 0; k < numSamples; ++k)
        levels[k] = level.getNextValue();

    // Both channels side by side, every filter state in a local.
    Biquad lowL = lowShelf[0], highL = highShelf[0];
    const auto g = highPass[0].g, hp = highPass[0].h;
    auto stateL = highPass[0].state;

    if (!mono)
    {
        Biquad lowR = lowShelf[1], highR = highShelf[1];
        const auto gR = highPass[1].g, hpR = highPass[1].h;
        auto stateR = highPass[1].state;

        for (int k = 0; k < numSamples; ++k)
        {
            const auto y = highL.processSample (lowL.processSample (left[k]));
            const auto lpL = (g * y + stateL) * hp;
            stateL = g * (y - lpL) + lpL;

            const auto yr = highR.processSample (lowR.processSample (right[k]));
            const auto lpR = (gR * yr + stateR) * hpR;
            stateR = gR * (yr - lpR) + lpR;

            left[k] = ((y - lpL) * levels[k]) * leftGain;
            right[k] = ((yr - lpR) * levels[k]) * rightGain;
        }

        lowShelf[1] = lowR;
        highShelf[1] = highR;
        highPass[1].state = stateR;
    }
    else
    {
        for (int k = 0; k < numSamples; ++k)
        {
            const auto y = highL.processSample (lowL.processSample (left[k]));
            const auto lp = (g * y + stateL) * hp;
            stateL = g * (y - lp) + lp;
            const auto l = (y - lp) * levels[k];
            left[k] = l * leftGain;
            right[k] = l * rightGain;
        }
    }

    lowShelf[0] = lowL;
    highShelf[0] = highL;
    highPass[0].state = stateL;
}

float TapeTrack::getMuteTarget (const TapeBlockState& tape) const noexcept
{
    const auto isSoloed = solo.load();
    return ((mute.load() && !isSoloed) || (tape.anyTrackSoloed && !isSoloed)) ? 0.0f : 1.0f;
}

//==============================================================================
bool TapeTrack::skipSilentBlock (juce::AudioBuffer<float>& block, bool playbackHeard, bool inputHeard, const TapeBlockState& tape) noexcept
{
    // Only a stopped tape with no input heard and every filter of the chain
    // and strip empty renders silence whatever follows; and only while no
    // strip setting glides, so that skipping changes no later sample either.
    if (tape.tapeMoving || inputHeard || transitionProgress < 1.0f || !skipsSilence.load (std::memory_order_relaxed))
        return false;

    if (!(wobble.filterA.isStateZero() && wobble.filterB.isStateZero() && lowShelf[0].isStateZero() && lowShelf[1].isStateZero() && highShelf[0].isStateZero() && highShelf[1].isStateZero() && highPass[0].state == 0.0f && highPass[1].state == 0.0f))
        return false;

    const auto settled = [] (const juce::SmoothedValue<float>& value, const std::atomic<float>& target)
    { return !value.isSmoothing() && value.getTargetValue() == target.load(); };

    if (!(settled (level, levelTarget) && settled (pan, panTarget) && settled (lowEqGain, lowEqTarget) && settled (highEqGain, highEqTarget) && settled (reverbSend, reverbSendTarget) && settled (delaySend, delaySendTarget)))
        return false;

    // What a rendered silent block would still have changed.
    const auto numSamples = juce::jmin (block.getNumSamples(), blockSize);
    muteGain = getMuteTarget (tape);

    if (playbackHeard)
    {
        takeWobbleSettings (blockSampleMono, tape);
        wobble.advanceGains (numSamples);
    }

    if (!driveMeter.isSilent())
        driveMeter.process (silence, silence, numSamples);

    if (!levelMeter.isSilent())
        levelMeter.process (silence, silence, numSamples);

    block.clear();
    return true;
}
