// The tape chain's stages. The lane stages gather the tracks' blocks and
// states into registers, run the same arithmetic as one track alone, and
// hand the states back; a mono track's right-channel states stay untouched.

#include "engine/TapeChain.h"

#include "engine/FastTan.h"
#include "engine/RandomGenerator.h"
#include "engine/SoftLimiter.h"
#include "engine/TrackLanes.h"

#include <cmath>

using trackLanes::Block;
using trackLanes::Values;
using trackLanes::Vec;

namespace
{
    constexpr int maxLanes = trackLanes::count;

    // The curve gives y (y² + 27) / (9 y² + 27), close to y for small inputs: y = 1 gives 28 / 36
    // ≈ 0.78, and y = 3 gives 108 / 108 = 1.
    float shape (float x) noexcept { return SoftLimiter::shape (x); }

    /** The lanes' channel pointers; right is null for mono lanes when monoRight is false. */
    struct Pointers
    {
        float* left[maxLanes]{};
        float* right[maxLanes]{};

        // Slots past count keep the null pointers their initialisers give them. With monoRight
        // false, a mono lane's right channel is left out.
        Pointers (const TapeChain::Lane* lanes, int count, bool monoRight) noexcept
        {
            for (int t = 0; t < count; ++t)
            {
                left[t] = lanes[t].left;
                right[t] = (monoRight || !lanes[t].mono) ? lanes[t].right : nullptr;
            }
        }
    };
} // namespace

// Each chain takes two draws from the shared sequence, so the order in which chains are built
// decides which hiss each track gets.
TapeChain::TapeChain (int number)
    : trackNumber (number)
{
    // The tape noise starts from the shared random sequence, so that a fresh
    // process (or a test that restarts the sequence) hears the same hiss.
    whiteNoise.setSeed ((static_cast<juce::int64> (RandomGenerator::next()) << 15) ^ RandomGenerator::next());
}

void TapeChain::prepare (double sampleRate)
{
    // g comes from fastTanPi of 6000 / rate (0.125 at 48 kHz), and h = 1 / (g + 1).
    // applyTapeLowpass uses this pair as a one-pole lowpass per channel, so a new rate needs
    // prepare again.
    const auto g = fastTanPi (static_cast<float> (6000.0 / sampleRate));

    for (auto& lp : tapeLowpass)
    {
        lp.g = g;
        lp.h = 1.0f / (g + 1.0f);
    }

    saturator.prepare (sampleRate);
}

//==============================================================================
void TapeChain::applyTapeLowpass (const Lane* lanes, int count, int numSamples, const TapeBlockState& tape) noexcept
{
    for (int t = 0; t < count; ++t)
    {
        auto& chain = *lanes[t].chain;

        // The chrome flag is tracked for every lane, even when the filter is skipped below. On the
        // switch to chrome the filter states are cleared, so the lowpass later resumes from
        // silence rather than from a level left over from before.
        if (tape.chromeTape != chain.lastChrome)
        {
            chain.lastChrome = tape.chromeTape;

            if (chain.lastChrome)
                for (auto& lp : chain.tapeLowpass)
                    lp.state = 0.0f;
        }
    }

    // Chrome tape skips the lowpass, and its samples pass unchanged.
    if (tape.chromeTape || count <= 0)
        return;

    // Both channels of every lane.
    const Pointers p (lanes, count, true);
    // monoRight is true here, so a mono lane's right channel and its tapeLowpass[1] state are
    // filtered and updated as well.
    Block left, right;
    trackLanes::gather (left, p.left, numSamples);
    trackLanes::gather (right, p.right, numSamples);

    // Six values per lane, packed lane-wise: the left filter's g, h and state, then the right
    // filter's.
    Values v[6];

    for (int t = 0; t < count; ++t)
    {
        const auto* lp = lanes[t].chain->tapeLowpass;
        const float all[6]{lp[0].g, lp[0].h, lp[0].state, lp[1].g, lp[1].h, lp[1].state};

        for (int i = 0; i < 6; ++i)
            v[i].lane[t] = all[i];
    }

    const auto gL = v[0].get(), hL = v[1].get(), gR = v[3].get(), hR = v[4].get();
    auto sL = v[2].get(), sR = v[5].get();

    // For each sample, lp = (g x + s) h and s = g (x - lp) + lp, which works out to s = 2 lp - s.
    // A constant input x settles at lp = x, so steady levels pass at unity.
    for (int k = 0; k < numSamples; ++k)
    {
        const auto xL = trackLanes::load (left, k);
        const auto lpL = (gL * xL + sL) * hL;
        sL = gL * (xL - lpL) + lpL;
        trackLanes::store (left, k, lpL);

        const auto xR = trackLanes::load (right, k);
        const auto lpR = (gR * xR + sR) * hR;
        sR = gR * (xR - lpR) + lpR;
        trackLanes::store (right, k, lpR);
    }

    v[2].set (sL);
    v[5].set (sR);

    // The states go back to each chain, so the next block continues where this one ended.
    for (int t = 0; t < count; ++t)
    {
        lanes[t].chain->tapeLowpass[0].state = v[2].lane[t];
        lanes[t].chain->tapeLowpass[1].state = v[5].lane[t];
    }

    trackLanes::scatter (left, p.left, numSamples);
    trackLanes::scatter (right, p.right, numSamples);
}

void TapeChain::applyHeadLevelAndDrive (float* left, float* right, int numSamples, bool mono, bool driven,
                                        const TapeBlockState& tape) noexcept
{
    // The head level ramps linearly, and sample k gets previousMotorLevel + k · step. From 0 to 1
    // with blockSize 32, step is 1/32 and sample 31 gets 0.96875. A block shorter than blockSize
    // still divides by blockSize, so its ramp stops short of motorLevel.
    const auto step = (tape.motorLevel - tape.previousMotorLevel) / static_cast<float> (blockSize);

    // A mono track's right channel is neither scaled nor driven.
    for (auto* samples : {left, mono ? nullptr : right})
        if (samples != nullptr)
            for (int k = 0; k < numSamples; ++k)
                samples[k] *= tape.previousMotorLevel + static_cast<float> (k) * step;

    if (driven)
        saturator.process (left, mono ? nullptr : right, numSamples);
}

void TapeChain::applyNoiseLimiterAndWobble (const Lane* lanes, int count, int numSamples, const TapeBlockState& tape) noexcept
{
    if (count <= 0)
        return;

    // Noise and the limiter run only while the tape moves. The wobble runs on every block, moving
    // or not.
    if (tape.tapeMoving)
    {
        addNoise (lanes, count, numSamples, tape);
        applyLimiter (lanes, count, numSamples);
    }

    applyWobble (lanes, count, numSamples, tape);
}

//==============================================================================
void TapeChain::addNoise (const Lane* lanes, int count, int numSamples, const TapeBlockState& tape) noexcept
{
    // White noise per track, drawn in the order its channels take it sample
    // by sample, so that a seed always gives the same hiss. The tracks'
    // sequences are independent, so their draws interleave.
    Block white[2]{};
    Values gain;
    const Biquad* shelves[2][maxLanes]{};
    Biquad* shelfStates[2][maxLanes]{};
    Values pole[2][3], pink[2][3];
    WhiteNoise noise[maxLanes];
    bool stereo[maxLanes]{};

    for (int t = 0; t < count; ++t)
    {
        auto& chain = *lanes[t].chain;
        const auto mono = lanes[t].mono;
        const auto channels = mono ? 1 : 2;
        // The noise gain is twice noiseLevel, halved for a mono lane, which takes one noise
        // channel: noiseLevel 0.01 gives 0.02 in stereo and 0.01 in mono.
        gain.lane[t] = 2.0f * tape.noiseLevel * (mono ? 0.5f : 1.0f);

        // Shelf settings and lowpass coefficients are set only on the channels the lane uses; for
        // a mono lane, shelfStates for the right channel stays null.
        for (int c = 0; c < channels; ++c)
        {
            if (tape.noiseShelf != nullptr)
                chain.noiseShelf[c].copySettingsFrom (*tape.noiseShelf);

            chain.noiseLowpass[c].g = tape.noiseLowpassG;
            chain.noiseLowpass[c].h = tape.noiseLowpassH;
            shelfStates[c][t] = &chain.noiseShelf[c];
        }

        // Both channels are packed for every lane, even a mono lane's unused right, so the vector
        // arithmetic below runs on the same layout for all lanes.
        for (int c = 0; c < 2; ++c)
        {
            shelves[c][t] = &chain.noiseShelf[c];
            pole[c][0].lane[t] = chain.noiseLowpass[c].g;
            pole[c][1].lane[t] = chain.noiseLowpass[c].h;
            pole[c][2].lane[t] = chain.noiseLowpass[c].state;

            for (int i = 0; i < 3; ++i)
                pink[c][i].lane[t] = chain.pink[c][i];
        }

        noise[t] = chain.whiteNoise;
        stereo[t] = !mono;
    }

    // A mono lane draws once per sample, so its white[1] slots keep the zero that the block's
    // initialiser gave them.
    for (int k = 0; k < numSamples; ++k)
        for (int t = 0; t < count; ++t)
        {
            white[0].frame[k][t] = noise[t].nextFloat() - 0.5f;

            if (stereo[t])
                white[1].frame[k][t] = noise[t].nextFloat() - 0.5f;
        }

    for (int t = 0; t < count; ++t)
        lanes[t].chain->whiteNoise = noise[t];

    const Pointers p (lanes, count, false);
    Block out[2];
    trackLanes::gather (out[0], p.left, numSamples);
    trackLanes::gather (out[1], p.right, numSamples);

    // Both channels in one loop: their filters are independent, so one
    // channel's arithmetic runs while the other's waits on its state.
    const auto g = gain.get();
    trackLanes::BiquadLanes shelf[2]{trackLanes::BiquadLanes::gather (shelves[0]), trackLanes::BiquadLanes::gather (shelves[1])};
    Vec b0[2], b1[2], b2[2], lg[2], lh[2], state[2];

    for (int c = 0; c < 2; ++c)
    {
        b0[c] = pink[c][0].get();
        b1[c] = pink[c][1].get();
        b2[c] = pink[c][2].get();
        lg[c] = pole[c][0].get();
        lh[c] = pole[c][1].get();
        state[c] = pole[c][2].get();
    }

    for (int k = 0; k < numSamples; ++k)
        for (int c = 0; c < 2; ++c)
        {
            const auto w = trackLanes::load (white[c], k);
            // Three leaky integrators, with poles 0.99765, 0.963 and 0.57, are summed with a
            // direct share of the white draw. The result weighs low frequencies more before the
            // shelf and lowpass shape it.
            b0[c] = b0[c] * 0.99765f + w * 0.099046f;
            b1[c] = b1[c] * 0.963f + w * 0.2965164f;
            b2[c] = b2[c] * 0.57f + w * 1.0526913f;
            const auto y = shelf[c].process (b0[c] + b1[c] + b2[c] + w * 0.1848f);
            const auto lp = (lg[c] * y + state[c]) * lh[c];
            state[c] = lg[c] * (y - lp) + lp;
            // The filtered noise, times the lane's gain, is added to the signal already in the
            // block. For a mono lane, the right result is not written out, because p.right is null
            // there.
            trackLanes::store (out[c], k, trackLanes::load (out[c], k) + lp * g);
        }

    for (int c = 0; c < 2; ++c)
    {
        shelf[c].scatterState (shelfStates[c]);
        pink[c][0].set (b0[c]);
        pink[c][1].set (b1[c]);
        pink[c][2].set (b2[c]);
        pole[c][2].set (state[c]);

        for (int t = 0; t < count; ++t)
        {
            // A mono lane's right pink and lowpass states are left as they were.
            if (c == 1 && lanes[t].mono)
                continue;

            auto& chain = *lanes[t].chain;

            for (int i = 0; i < 3; ++i)
                chain.pink[c][i] = pink[c][i].lane[t];

            chain.noiseLowpass[c].state = pole[c][2].lane[t];
        }
    }

    trackLanes::scatter (out[0], p.left, numSamples);
    trackLanes::scatter (out[1], p.right, numSamples);
}

void TapeChain::applyLimiter (const Lane* lanes, int count, int numSamples) noexcept
{
    // A mono lane's detector sees its left channel on both sides.
    float* left[maxLanes]{};
    float* right[maxLanes]{};
    float* rightOut[maxLanes]{};
    Values a, env;

    for (int t = 0; t < count; ++t)
    {
        left[t] = lanes[t].left;
        right[t] = lanes[t].mono ? lanes[t].left : lanes[t].right;
        // A null rightOut keeps a mono lane's right channel unwritten; the copy of left gathered
        // for it serves only the detector.
        rightOut[t] = lanes[t].mono ? nullptr : lanes[t].right;
        // The input scale falls as the saturator's last drive rises: 1 at drive 0 and 0.7 at drive
        // 1. The detector and the curve both see the scaled signal.
        a.lane[t] = 1.0f - 0.3f * lanes[t].chain->saturator.getLastDrive();
        env.lane[t] = lanes[t].chain->envelope;
    }

    Block l, r, gains;
    trackLanes::gather (l, left, numSamples);
    trackLanes::gather (r, right, numSamples);

    // The envelope runs sample by sample; the gains it gives are applied
    // and shaped afterwards, in loops free of any dependency.
    const auto va = a.get();
    const auto attack = Vec::expand (0.05f), release = Vec::expand (0.00002f);
    auto e = env.get();

    for (int k = 0; k < numSamples; ++k)
    {
        const auto x = va * trackLanes::load (l, k);
        const auto y = va * trackLanes::load (r, k);
        const auto detector = Vec::max (Vec::abs (x), Vec::max (Vec::abs (y), Vec::abs (x - y)));
        // The attack closes 5% of the gap per sample and the release 0.002%. A detector of 2
        // against an envelope of 1 lifts the envelope to 1.05.
        e = e + (detector - e) * trackLanes::select (Vec::greaterThan (detector, e), attack, release);
        trackLanes::store (gains, k, e);
    }

    env.set (e);

    for (int t = 0; t < count; ++t)
        lanes[t].chain->envelope = env.lane[t];

    for (int k = 0; k < numSamples; ++k)
        for (int t = 0; t < maxLanes; ++t)
        {
            const auto v = gains.frame[k][t];
            // The gain is 0.8 up to an envelope of 1 and 0.8 / e beyond it; an envelope of 2 gives
            // 0.4.
            gains.frame[k][t] = 0.8f * (v > 1.0f ? 1.0f / v : 1.0f);
        }

    for (int k = 0; k < numSamples; ++k)
        for (int t = 0; t < maxLanes; ++t)
        {
            l.frame[k][t] = shape (gains.frame[k][t] * (a.lane[t] * l.frame[k][t]));
            r.frame[k][t] = shape (gains.frame[k][t] * (a.lane[t] * r.frame[k][t]));
        }

    trackLanes::scatter (l, left, numSamples);
    trackLanes::scatter (r, rightOut, numSamples);
}

void TapeChain::limit (float* left, float* right, int numSamples, float drive, float& envelope) noexcept
{
    // This is the one-track form of applyLimiter, with the same per-sample arithmetic. When right
    // is null, the detector uses left on both sides, as a mono lane does.
    const auto a = 1.0f - 0.3f * drive;
    float gains[blockSize];
    auto env = envelope;
    // numSamples is capped at blockSize, the length of gains, and any samples beyond that are not
    // processed.
    numSamples = juce::jmin (numSamples, blockSize);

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

//==============================================================================
void TapeChain::takeWobbleSettings (bool mono, const TapeBlockState& tape) noexcept
{
    if (tape.wobble != nullptr)
    {
        wobble.filterA.copySettingsFrom (tape.wobble->filterA);
        wobble.filterB.copySettingsFrom (tape.wobble->filterB);
        wobble.targetA = tape.wobble->targetA;
        wobble.targetB = tape.wobble->targetB;
    }

    // A mono track goes through filter A when its number is odd and through filter B when it is
    // even: track 1 uses A, track 2 uses B.
    wobble.mode = !mono ? WobbleSnapshot::stereo
                        : (trackNumber % 2 == 1 ? WobbleSnapshot::monoThroughA : WobbleSnapshot::monoThroughB);
}

void TapeChain::skipSilentWobble (bool mono, int numSamples, const TapeBlockState& tape) noexcept
{
    takeWobbleSettings (mono, tape);
    // Silent blocks skip the filters but still advance the gains by the block's length.
    wobble.advanceGains (numSamples);
}

void TapeChain::applyWobble (const Lane* lanes, int count, int numSamples, const TapeBlockState& tape) noexcept
{
    // The left path: filter A (filter B for a mono track that goes through
    // it) and gain A; the right path: filter B and gain B. A mono track's
    // gain B moves on as in stereo while its right path is dropped, and both
    // its channels take the left path's output.
    Biquad* leftFilters[maxLanes]{};
    Biquad* rightFilters[maxLanes]{};
    Values gainA, gainB, stepA, stepB;
    const auto n = static_cast<float> (numSamples);

    for (int t = 0; t < count; ++t)
    {
        auto& w = lanes[t].chain->wobble;
        lanes[t].chain->takeWobbleSettings (lanes[t].mono, tape);
        const auto throughB = w.mode == WobbleSnapshot::monoThroughB;
        leftFilters[t] = throughB ? &w.filterB : &w.filterA;
        // A mono lane has no right filter, yet gain B still ramps for it.
        rightFilters[t] = lanes[t].mono ? nullptr : &w.filterB;
        gainA.lane[t] = w.gainA;
        gainB.lane[t] = w.gainB;
        // Each gain steps by (target - gain) / numSamples and steps before use, so the last sample
        // gets the target. Going from 1 to 0.9 over 32 samples, the step is -0.003125 and the
        // first sample gets 0.996875. A monoThroughB lane ramps gain A toward targetB.
        stepA.lane[t] = ((throughB ? w.targetB : w.targetA) - w.gainA) / n;
        stepB.lane[t] = (w.targetB - w.gainB) / n;
    }

    const Pointers p (lanes, count, false);
    Block l, r;
    trackLanes::gather (l, p.left, numSamples);
    trackLanes::gather (r, p.right, numSamples);

    auto filterL = trackLanes::BiquadLanes::gather (leftFilters);
    auto filterR = trackLanes::BiquadLanes::gather (rightFilters);
    auto ga = gainA.get(), gb = gainB.get();
    const auto sa = stepA.get(), sb = stepB.get();

    for (int k = 0; k < numSamples; ++k)
    {
        ga = ga + sa;
        trackLanes::store (l, k, filterL.process (trackLanes::load (l, k)) * ga);
        gb = gb + sb;
        trackLanes::store (r, k, filterR.process (trackLanes::load (r, k)) * gb);
    }

    filterL.scatterState (leftFilters);
    filterR.scatterState (rightFilters);
    gainA.set (ga);
    gainB.set (gb);

    float* rightOut[maxLanes]{};

    for (int t = 0; t < count; ++t)
    {
        auto& w = lanes[t].chain->wobble;
        w.gainA = gainA.lane[t];
        w.gainB = gainB.lane[t];
        // Only mono lanes get a pointer here, so the last scatter copies the left path's output
        // into each mono lane's right channel and leaves stereo lanes as the r block wrote them.
        rightOut[t] = lanes[t].mono ? lanes[t].right : nullptr;
    }

    trackLanes::scatter (l, p.left, numSamples);
    trackLanes::scatter (r, p.right, numSamples);
    trackLanes::scatter (l, rightOut, numSamples);
}
