/*
 * One track's mixing stage: a low and a high EQ shelf, a 40 Hz high-pass, a level, a mute ramp,
 * equal-law-like pan gains and sends to reverb and delay buses. process() handles up to
 * trackLanes::count strips at once, one vector lane per track. It gathers their audio, filter
 * coefficients and states into lane vectors, runs them per sample, then scatters states and audio
 * back to each strip. Parameter targets are atomics read into smoothers each block, and prepare()
 * must run first to set the filter rates and glide lengths. isSilentAndSettled() and
 * skipSilentBlock() let a caller skip a silent strip while keeping its mute gain current.
 */
#include "engine/ChannelStrip.h"

#include "engine/FastTan.h"
#include "engine/TrackLanes.h"

#include <cmath>

using trackLanes::Block;
using trackLanes::Values;
using trackLanes::Vec;

ChannelStrip::ChannelStrip()
{
    // Shelves start flat (0 dB) at a 44.1 kHz rate until prepare() sets the real one; only channel
    // 0 is set, and beginBlock copies it to channel 1.
    highShelf[0].setup (Biquad::highShelf, 0.0f, 7500.0f, 44100.0f, 1.0f);
    lowShelf[0].setup (Biquad::lowShelf, 0.0f, 150.0f, 44100.0f, 1.0f);
}

void ChannelStrip::prepare (double sampleRate)
{
    const auto rate = static_cast<float> (sampleRate);
    highShelf[0].setSampleRate (rate);
    lowShelf[0].setSampleRate (rate);

    const auto resetSmoother = [] (juce::SmoothedValue<float>& smoother, double seconds, float target)
    {
        // The argument is a step count, not seconds. Example: at 48000 Hz, the level's 0.1f widens
        // to about 4800.00007 steps, which floors to 4800. setCurrentAndTargetValue then jumps to
        // the target with no glide.
        smoother.reset (static_cast<int> (std::floor (seconds)));
        smoother.setCurrentAndTargetValue (target);
    };

    // The glide times as single-precision seconds, widened.
    resetSmoother (level, sampleRate * static_cast<double> (0.1f), levelTarget.load());
    resetSmoother (pan, sampleRate * static_cast<double> (0.003125f), panTarget.load());
    resetSmoother (highEqGain, sampleRate * static_cast<double> (0.0003125f), highEqTarget.load());
    resetSmoother (lowEqGain, sampleRate * static_cast<double> (0.0003125f), lowEqTarget.load());
    resetSmoother (reverbSend, sampleRate * static_cast<double> (0.01f), reverbSendTarget.load());
    resetSmoother (delaySend, sampleRate * static_cast<double> (0.01f), delaySendTarget.load());

    // The 40 Hz high-pass.
    const auto g = seriesTanPi (static_cast<float> (40.0 / sampleRate));

    // Both channels share the one-pole coefficients g and h = 1/(1+g); the sample loop computes
    // the low-pass as (g*y + s)*h and outputs y minus it.
    for (auto& hp : highPass)
    {
        hp.g = g;
        hp.h = 1.0f / (g + 1.0f);
    }
}

float ChannelStrip::getMuteTarget (const TapeBlockState& tape) const noexcept
{
    const auto isSoloed = solo.load();
    // Solo overrides mute: a soloed track always passes, even when muted. When another track is
    // soloed, an unsoloed track is silenced.
    return ((mute.load() && !isSoloed) || (tape.anyTrackSoloed && !isSoloed)) ? 0.0f : 1.0f;
}

void ChannelStrip::beginBlock (bool mono, const TapeBlockState&) noexcept
{
    // EQ gains, once per block (the coefficients change only with the gain).
    lowEqGain.setTargetValue (lowEqTarget.load());
    highEqGain.setTargetValue (highEqTarget.load());
    // Each smoother advances one step per block here, so the EQ glide's step count counts blocks,
    // not samples.
    lowShelf[0].setGainDecibels (lowEqGain.getNextValue());
    highShelf[0].setGainDecibels (highEqGain.getNextValue());

    if (!mono)
    {
        // Stereo strips give channel 1 channel 0's settings; mono strips never use channel 1.
        lowShelf[1].copySettingsFrom (lowShelf[0]);
        highShelf[1].copySettingsFrom (highShelf[0]);
    }

    // Pan, once per block (the gains change only with the position).
    pan.setTargetValue (panTarget.load());
    // Maps pan from -1..1 to 0..1. At h = 0 the left gain is 1 and the right 0; at the centre,
    // both are 0.75^1.5, about 0.65.
    const auto h = (pan.getNextValue() + 1.0f) * 0.5f;

    // The pow calls are paid only when the position changes.
    if (!(h == panPosition))
    {
        panPosition = h;
        panLeftGain = std::pow (juce::jmax (0.0f, 1.0f - h * h), 1.5f);
        panRightGain = std::pow (juce::jmax (0.0f, 1.0f - (1.0f - h) * (1.0f - h)), 1.5f);
    }

    level.setTargetValue (levelTarget.load());
}

void ChannelStrip::process (const Lane* lanes, int count, int numSamples, const TapeBlockState& tape) noexcept
{
    constexpr int maxLanes = trackLanes::count;

    // With no lanes, nothing is touched, not even the smoothers.
    if (count <= 0)
        return;

    float* left[maxLanes]{};
    float* right[maxLanes]{};
    float* rightIn[maxLanes]{};
    const Biquad* lowFilters[2][maxLanes]{};
    const Biquad* highFilters[2][maxLanes]{};
    Biquad* lowStates[2][maxLanes]{};
    Biquad* highStates[2][maxLanes]{};
    Values muteStart, muteStep, leftGain, rightGain, pole[2][3];
    bool mono[maxLanes]{};
    Block levels{};

    for (int t = 0; t < count; ++t)
    {
        auto& strip = *lanes[t].strip;
        mono[t] = lanes[t].mono;
        left[t] = lanes[t].left;
        right[t] = lanes[t].right;
        // Mono lanes gather no right input; their right output is built from the left result in
        // the sample loop.
        rightIn[t] = mono[t] ? nullptr : lanes[t].right;

        const auto muteTarget = strip.getMuteTarget (tape);
        muteStart.lane[t] = strip.muteGain;
        // The ramp spans blockSize: from 1 to 0 over 64 steps, it falls by 1/64 per sample.
        // muteGain is set now, so the next block starts at the target.
        muteStep.lane[t] = (muteTarget - strip.muteGain) / static_cast<float> (blockSize);
        strip.muteGain = muteTarget;

        // Must run before the pan gains are read, so they reflect this block's position.
        strip.beginBlock (mono[t], tape);
        leftGain.lane[t] = strip.panLeftGain;
        rightGain.lane[t] = strip.panRightGain;

        // Level glides per sample, unlike the per-block EQ and pan.
        for (int k = 0; k < numSamples; ++k)
            levels.frame[k][t] = strip.level.getNextValue();

        for (int c = 0; c < 2; ++c)
        {
            const auto used = c == 0 || !mono[t];
            lowFilters[c][t] = &strip.lowShelf[c];
            highFilters[c][t] = &strip.highShelf[c];
            // A mono lane's unused right filters still supply coefficients, but a null state
            // pointer keeps scatterState from writing their state back.
            lowStates[c][t] = used ? &strip.lowShelf[c] : nullptr;
            highStates[c][t] = used ? &strip.highShelf[c] : nullptr;
            pole[c][0].lane[t] = strip.highPass[c].g;
            pole[c][1].lane[t] = strip.highPass[c].h;
            pole[c][2].lane[t] = strip.highPass[c].state;
        }
    }

    Block l, r;
    trackLanes::gather (l, left, numSamples);
    trackLanes::gather (r, rightIn, numSamples);

    auto lowL = trackLanes::BiquadLanes::gather (lowFilters[0]), highL = trackLanes::BiquadLanes::gather (highFilters[0]);
    auto lowR = trackLanes::BiquadLanes::gather (lowFilters[1]), highR = trackLanes::BiquadLanes::gather (highFilters[1]);
    const auto gL = pole[0][0].get(), hL = pole[0][1].get(), gR = pole[1][0].get(), hR = pole[1][1].get();
    auto sL = pole[0][2].get(), sR = pole[1][2].get();
    const auto m0 = muteStart.get(), mStep = muteStep.get();
    const auto panL = leftGain.get(), panR = rightGain.get();
    const auto monoLanes = trackLanes::maskOf (mono);

    for (int k = 0; k < numSamples; ++k)
    {
        // Per-sample mute gain, m0 + k*step, applied before the filters.
        const auto mute = m0 + Vec::expand (static_cast<float> (k)) * mStep;
        const auto lev = trackLanes::load (levels, k);

        // Order: mute, low shelf, high shelf, then the 40 Hz high-pass taken as y minus its
        // low-pass.
        const auto y = highL.process (lowL.process (trackLanes::load (l, k) * mute));
        const auto lpL = (gL * y + sL) * hL;
        sL = gL * (y - lpL) + lpL;

        const auto yr = highR.process (lowR.process (trackLanes::load (r, k) * mute));
        const auto lpR = (gR * yr + sR) * hR;
        sR = gR * (yr - lpR) + lpR;

        // Level applies after filtering and before the pan gains.
        const auto outL = (y - lpL) * lev;
        const auto outR = (yr - lpR) * lev;
        trackLanes::store (l, k, outL * panL);
        // Mono lanes send their left result to the right side too, scaled by the right pan gain.
        trackLanes::store (r, k, trackLanes::select (monoLanes, outL, outR) * panR);
    }

    for (int c = 0; c < 2; ++c)
    {
        (c == 0 ? lowL : lowR).scatterState (lowStates[c]);
        (c == 0 ? highL : highR).scatterState (highStates[c]);
    }

    pole[0][2].set (sL);
    pole[1][2].set (sR);

    for (int t = 0; t < count; ++t)
    {
        lanes[t].strip->highPass[0].state = pole[0][2].lane[t];

        // Only stereo lanes keep a right high-pass state; a mono lane's right state stays as it
        // was.
        if (!mono[t])
            lanes[t].strip->highPass[1].state = pole[1][2].lane[t];
    }

    trackLanes::scatter (l, left, numSamples);
    // The right output is written for every lane, including mono ones, so each lane needs a right
    // buffer.
    trackLanes::scatter (r, right, numSamples);
}

void ChannelStrip::addSends (const float* left, const float* right, int numSamples,
                             juce::AudioBuffer<float>& reverbBus, juce::AudioBuffer<float>& delayBus) noexcept
{
    // Targets update even when the buses are too small, but then the smoothers do not advance.
    reverbSend.setTargetValue (reverbSendTarget.load());
    delaySend.setTargetValue (delaySendTarget.load());

    if (reverbBus.getNumChannels() < 2 || delayBus.getNumChannels() < 2 || reverbBus.getNumSamples() < numSamples || delayBus.getNumSamples() < numSamples)
        return;

    auto* reverbLeft = reverbBus.getWritePointer (0);
    auto* reverbRight = reverbBus.getWritePointer (1);
    auto* delayLeft = delayBus.getWritePointer (0);
    auto* delayRight = delayBus.getWritePointer (1);

    // When neither send is gliding, constant gains are used and a zero send skips its loop. Sends
    // are scaled by 4, so a send of 0.25 adds the signal at unity.
    if (!reverbSend.isSmoothing() && !delaySend.isSmoothing())
    {
        const auto r = reverbSend.getNextValue() * 4.0f;
        const auto d = delaySend.getNextValue() * 4.0f;

        if (r != 0.0f)
            for (int k = 0; k < numSamples; ++k)
            {
                reverbLeft[k] += r * left[k];
                reverbRight[k] += r * right[k];
            }

        if (d != 0.0f)
            for (int k = 0; k < numSamples; ++k)
            {
                delayLeft[k] += d * left[k];
                delayRight[k] += d * right[k];
            }
    }
    else
        for (int k = 0; k < numSamples; ++k)
        {
            // While either send glides, both advance per sample so they stay aligned with the
            // audio.
            const auto r = reverbSend.getNextValue() * 4.0f;
            const auto d = delaySend.getNextValue() * 4.0f;
            reverbLeft[k] += r * left[k];
            delayLeft[k] += d * left[k];
            reverbRight[k] += r * right[k];
            delayRight[k] += d * right[k];
        }
}

bool ChannelStrip::isSilentAndSettled() const noexcept
{
    // Silence requires every filter state to be exactly zero on both channels, including the
    // unused right ones of a mono strip.
    if (!(lowShelf[0].isStateZero() && lowShelf[1].isStateZero() && highShelf[0].isStateZero() && highShelf[1].isStateZero() && highPass[0].state == 0.0f && highPass[1].state == 0.0f))
        return false;

    const auto settled = [] (const juce::SmoothedValue<float>& value, const std::atomic<float>& target)
    { return !value.isSmoothing() && value.getTargetValue() == target.load(); };

    return settled (level, levelTarget) && settled (pan, panTarget) && settled (lowEqGain, lowEqTarget) && settled (highEqGain, highEqTarget) && settled (reverbSend, reverbSendTarget) && settled (delaySend, delaySendTarget);
}

void ChannelStrip::skipSilentBlock (const TapeBlockState& tape) noexcept
{
    // A skipped block jumps the mute gain to its target, so the next processed block does not ramp
    // from a stale value; the other smoothers do not advance.
    muteGain = getMuteTarget (tape);
}
