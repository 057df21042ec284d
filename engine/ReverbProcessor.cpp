/*
 * Implements the send reverb's signal path. process splits a block into chunks of at most
 * maximumBlockSize. Each chunk passes through the predelay ring lines, the tank buffer and the
 * tilt filter, then is mixed against a stack copy of its dry input. The tank is one power-of-two
 * buffer in which every stage lives at a fixed offset from writeIndex, which moves back one sample
 * per sample. processUnlessSilent counts quiet samples and, once there are enough and the settings
 * are unchanged, calls skipSilence. skipSilence moves writeIndex, the oscillators and
 * predelayIndex as rendering would, but only clears the positions that would be written.
 */
#include "ReverbProcessor.h"

#include "EffectSilence.h"
#include "SettingClamp.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Valid because tankSize is a power of two: the mask keeps the low 15 bits, so -1 & tankMask
    // is 32767.
    constexpr int tankMask = ReverbProcessor::tankSize - 1;

    // Where each stage sits in the tank, relative to the read position that
    // moves back one sample per sample: a stage writes at its own offset and
    // reads two samples before the next stage's, so each delay is the gap.
    namespace tankOffset
    {
        // For example, stage 1 writes at 151 and reads at 364, so it delays by 364 - 151 = 213
        // samples.
        constexpr int diffuserWrites[] = {0, 151, 366, 686};
        constexpr int diffuserReads[] = {149, 364, 684, 1212};

        constexpr int leftAllpass1Write = 1214, leftAllpass1Read = 3395;
        constexpr int leftAllpass2Write = 3397, leftAllpass2Read = 6086;
        constexpr int leftOutput = 6088;

        constexpr int rightAllpass1Write = 10590, rightAllpass1Read = 13114;
        constexpr int rightAllpass2Write = 13116, rightAllpass2Read = 15312;
        constexpr int rightOutput = 15314;

        // Every position a rendered sample writes.
        constexpr int allWrites[] = {diffuserWrites[0], diffuserWrites[1], diffuserWrites[2], diffuserWrites[3],
                                     leftAllpass1Write, leftAllpass2Write, leftOutput,
                                     rightAllpass1Write, rightAllpass2Write, rightOutput};
    } // namespace tankOffset

    void snap (float& value) noexcept
    {
        // The negated test zeroes magnitudes below 1e-15 and also NaN, since any comparison with
        // NaN is false.
        if (!(std::abs (value) >= 1.0e-15f))
            value = 0.0f;
    }
} // namespace

//==============================================================================
void ReverbProcessor::Oscillator::setFrequency (float cyclesPerSample) noexcept
{
    // k approximates 2 cos (2 pi 32 F) with a parabola; the oscillator steps
    // once every 32 samples and starts at its peak.
    float x = 32.0f * cyclesPerSample - 0.25f;
    float s;

    // Folding x into the range 0 to 0.5 with a sign makes the parabola exact at three points. With
    // u = 32F: u = 0 gives x = 0.25, s = 16 and k = 2; u = 0.25 gives k = 0; u = 0.5 gives k = -2.
    if (x < 0.0f)
    {
        x = -x;
        s = 16.0f;
    }
    else if (x > 0.5f)
    {
        x -= 0.5f;
        s = 16.0f;
    }
    else
    {
        s = -16.0f;
    }

    k = s * x * (1.0f - 2.0f * x);
    // For next = k current - previous to give 0.5 cos, the sample before the peak must be 0.5
    // cos(w) = 0.5 (k/2) = k/4.
    previous = k / 4.0f;
    current = 0.5f;
}

//==============================================================================
ReverbProcessor::ReverbProcessor()
{
    oscillators[0].setFrequency (1.0416667e-5f);
    oscillators[1].setFrequency (6.2500003e-6f);
    tiltFilter.prepare (44100.0);
    setMix (1.0f);
}

void ReverbProcessor::prepare (double sampleRate, int /*maximumBlockSizeHint*/, float longestPredelaySamples)
{
    tiltFilter.prepare (sampleRate);

    // The tank is allocated only once, so a later prepare keeps its content and writeIndex.
    if (tank.empty())
        tank.assign ((size_t) tankSize, 0.0f);

    // A predelay p reads back as far as trunc (p) samples before the newest.
    const auto longest = SettingClamp::upTo (longestPredelaySamples, maximumPredelaySamples);
    // At least two entries are needed, because a read interpolates between a and a + 1. A longest
    // predelay of 12000.5 gives 12001 entries.
    const int length = std::max (2, (int) longest + 1);

    if ((int) predelayLeft.size() < length)
    {
        // The longer lines hold what the old ones held, newest first.
        const int oldLength = (int) predelayLeft.size();

        for (auto* line : {&predelayLeft, &predelayRight})
        {
            std::vector<float> longer ((size_t) length, 0.0f);

            // Age 0 of the new line gets the newest sample, which in the old ring sits at
            // predelayIndex + 1; older samples follow upward.
            for (int age = 0; age < oldLength; ++age)
                longer[(size_t) age] = (*line)[(size_t) ((predelayIndex + 1 + age) % oldLength)];

            line->swap (longer);
        }

        // With the newest sample at index 0, the next write goes to the top, so index 0 is again
        // just above the write index.
        predelayIndex = length - 1;
        predelayLength = length;
        // Clamped again because, before the first prepare, predelayLength is predelayLineSize and
        // the limit was wider.
        predelay = SettingClamp::upTo (predelay, (float) (predelayLength - 1));
    }
}

void ReverbProcessor::reset() noexcept
{
    std::fill (tank.begin(), tank.end(), 0.0f);
    std::fill (predelayLeft.begin(), predelayLeft.end(), 0.0f);
    std::fill (predelayRight.begin(), predelayRight.end(), 0.0f);
    writeIndex = 0;
    predelayIndex = 0;
    lowPass1 = lowPass2 = 0.0f;
    tiltFilter.reset();
}

//==============================================================================
void ReverbProcessor::setPredelaySamples (float samples) noexcept
{
    predelay = SettingClamp::upTo (samples, (float) (predelayLength - 1));
}

void ReverbProcessor::setDecay (float newDecay) noexcept
{
    decay = SettingClamp::unit (newDecay);
}

void ReverbProcessor::setCutoff (float newCutoff) noexcept
{
    damping = SettingClamp::unit (newCutoff);
}

void ReverbProcessor::setTilt (float newTilt) noexcept
{
    tilt = SettingClamp::bipolar (newTilt);
}

void ReverbProcessor::setMix (float newMix) noexcept
{
    wetDry.set (newMix);
}

//==============================================================================
void ReverbProcessor::process (float* left, float* right, int numSamples) noexcept
{
    if (tank.empty() || left == nullptr || right == nullptr)
        return;

    juce::ScopedNoDenormals noDenormals;

    // Chunks never exceed maximumBlockSize, the size of processChunk's stack copies of the dry
    // signal.
    for (int offset = 0; offset < numSamples; offset += maximumBlockSize)
        processChunk (left + offset, right + offset, std::min (maximumBlockSize, numSamples - offset));

    flushDenormals();
}

bool ReverbProcessor::processUnlessSilent (float* left, float* right, int numSamples) noexcept
{
    // With nothing to process there is nothing to skip, so it reports true as if the block was
    // rendered.
    if (tank.empty() || left == nullptr || right == nullptr || numSamples <= 0)
        return true;

    const bool inputSilent = EffectSilence::isSilent (left, right, numSamples);
    // quietSamples starts at 0, below any hold, so the first block is always rendered and sets the
    // rendered values.
    const bool settingsKept = predelay == renderedPredelay && decay == renderedDecay && damping == renderedDamping && tilt == renderedTilt;
    // A predelay of 4800.7 needs 4800 + 65536 = 70336 quiet samples before a block may be skipped.
    const int hold = (int) predelay + 2 * tankSize;

    if (inputSilent && settingsKept && quietSamples >= hold)
    {
        skipSilence (numSamples);
        return false;
    }

    process (left, right, numSamples);
    renderedPredelay = predelay;
    renderedDecay = decay;
    renderedDamping = damping;
    renderedTilt = tilt;
    quietSamples = EffectSilence::nextQuietCount (quietSamples, inputSilent, left, right, numSamples);
    return true;
}

void ReverbProcessor::skipSilence (int numSamples) noexcept
{
    float* buffer = tank.data();

    for (int n = 0; n < numSamples; ++n)
    {
        // The same step as in processTank, so positions and the modulation phase end up where
        // rendering would leave them.
        const int m = writeIndex = (writeIndex - 1) & tankMask;

        if ((m & 31) == 0)
        {
            oscillators[0].step();
            oscillators[1].step();
        }

        // Every position a rendered sample would write is cleared, so later reads of it find zero.
        for (const int offset : tankOffset::allWrites)
            buffer[(m + offset) & tankMask] = 0.0f;
    }

    // The lines step only while the predelay is in use, as in applyPredelay.
    if (predelay >= 1.0f)
    {
        for (int n = 0; n < numSamples; ++n)
        {
            predelayLeft[(size_t) predelayIndex] = 0.0f;
            predelayRight[(size_t) predelayIndex] = 0.0f;
            predelayIndex = predelayIndex == 0 ? predelayLength - 1 : predelayIndex - 1;
        }
    }
}

void ReverbProcessor::processChunk (float* left, float* right, int numSamples) noexcept
{
    float dryLeft[maximumBlockSize], dryRight[maximumBlockSize];
    std::copy (left, left + numSamples, dryLeft);
    std::copy (right, right + numSamples, dryRight);

    applyPredelay (left, right, numSamples);
    processTank (left, right, numSamples);
    tiltFilter.process (left, right, numSamples, tilt, 0.001f);

    wetDry.apply (left, right, dryLeft, dryRight, numSamples);
}

void ReverbProcessor::applyPredelay (float* left, float* right, int numSamples) noexcept
{
    if (!(predelay >= 1.0f))
        return;

    // The newest sample sits just above the write index, older ones higher up:
    // reading at j (plus the fraction) delays by predelay - 1 samples.
    const int j = (int) predelay;
    const float fraction = predelay - (float) j;
    auto* lineL = predelayLeft.data();
    auto* lineR = predelayRight.data();

    for (int i = 0; i < numSamples; ++i)
    {
        lineL[predelayIndex] = left[i];
        lineR[predelayIndex] = right[i];
        predelayIndex = predelayIndex == 0 ? predelayLength - 1 : predelayIndex - 1;

        // Trace p = 3.25: j = 3 and fraction = 0.25. The newest sample sits at predelayIndex + 1,
        // so a holds the sample two steps old and b the one three steps old, giving a delay of
        // 2.25 = p - 1.
        int a = predelayIndex + j;
        // One subtraction suffices, since predelayIndex and j are each below predelayLength.
        if (a >= predelayLength)
            a -= predelayLength;

        int b = a + 1;
        if (b >= predelayLength)
            b -= predelayLength;

        left[i] = lineL[a] + (lineL[b] - lineL[a]) * fraction;
        right[i] = lineR[a] + (lineR[b] - lineR[a]) * fraction;
    }
}

void ReverbProcessor::processTank (float* left, float* right, int numSamples) noexcept
{
    float* buffer = tank.data();
    const float a = allpassCoefficient;
    const float c = decay;
    const float b = damping;
    const float d = tankMix;
    const float e = inputGain;

    // Positions past the end wrap by masking; m plus the largest offset and tap exceeds tankSize.
    auto at = [buffer] (int position) noexcept -> float&
    { return buffer[position & tankMask]; };

    for (int n = 0; n < numSamples; ++n)
    {
        const int m = writeIndex = (writeIndex - 1) & tankMask;

        // Both oscillators advance every 32nd position; in between, the taps use the held previous
        // value.
        if ((m & 31) == 0)
        {
            oscillators[0].step();
            oscillators[1].step();
        }

        const float o0 = oscillators[0].previous;
        const float o1 = oscillators[1].previous;

        // Input diffusion: four allpasses in series.
        float x = (left[n] + right[n]) * e;

        using namespace tankOffset;

        for (int stage = 0; stage < 4; ++stage)
        {
            const float t = at (m + diffuserReads[stage]);
            const float w = x + a * t;
            at (m + diffuserWrites[stage]) = w;
            x = t - a * w;
        }

        const float y4 = x;

        // Left half: fed by the right half's output through a modulated tap.
        {
            // With o1 between -0.5 and 0.5, the tap lies 6261 to 6311 samples behind what the
            // right half wrote at rightOutput, interpolated between i and i + 1.
            const float delay = (o1 + 0.5f) * 50.0f + 6261.0f;
            const int i = (int) delay;
            const float tap0 = at (m + i + rightOutput);
            const float tapA = tap0 + (at (m + i + rightOutput + 1) - tap0) * (delay - (float) i);

            // A one-pole low-pass on the diffused input plus the decayed cross tap; with b = 1 the
            // sum passes straight through.
            lowPass1 += (y4 + c * tapA - lowPass1) * b;

            const float t5 = at (m + leftAllpass1Read);
            const float w5 = lowPass1 - a * t5;
            at (m + leftAllpass1Write) = w5;
            const float y5 = t5 + a * w5;

            const float t6 = at (m + leftAllpass2Read);
            const float w6 = y5 + a * t6;
            at (m + leftAllpass2Write) = w6;
            const float y6 = t6 - a * w6;
            at (m + leftOutput) = y6;

            // With tankMix at 1, the output becomes 2 y6 and replaces the predelayed input.
            left[n] += (2.0f * y6 - left[n]) * d;
        }

        // Right half: fed by the left half's output through a modulated tap.
        {
            // As for the left half, this tap lies 4460 to 4500 samples behind the left half's
            // output.
            const float delay = (o0 + 0.5f) * 40.0f + 4460.0f;
            const int i = (int) delay;
            const float tap0 = at (m + i + leftOutput);
            const float tapB = tap0 + (at (m + i + leftOutput + 1) - tap0) * (delay - (float) i);

            lowPass2 += (y4 + c * tapB - lowPass2) * b;

            const float t7 = at (m + rightAllpass1Read);
            const float w7 = lowPass2 + a * t7;
            at (m + rightAllpass1Write) = w7;
            const float y7 = t7 - a * w7;

            const float t8 = at (m + rightAllpass2Read);
            const float w8 = y7 - a * t8;
            at (m + rightAllpass2Write) = w8;
            const float y8 = t8 + a * w8;
            at (m + rightOutput) = y8;

            right[n] += (2.0f * y8 - right[n]) * d;
        }
    }
}

void ReverbProcessor::flushDenormals() noexcept
{
    snap (lowPass1);
    snap (lowPass2);
    tiltFilter.flushDenormals();
}
