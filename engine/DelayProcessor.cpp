/*
 * Implements the send delay declared in the header. process cuts a block into chunks of at most 32
 * samples. Each chunk saves the dry input, steps the delay smoother once, and takes either the
 * delayed path or, below minimumDelay, the bypass path. It then mixes wet and dry. Both paths
 * write into the same lines at the same writeIndex and share fadeGain / fadingIn, so switching
 * paths fades the line input smoothly. processUnlessSilent wraps process and skips blocks once
 * everything has been quiet long enough.
 */
#include "DelayProcessor.h"

#include "EffectSilence.h"
#include "SettingClamp.h"
#include "common/SharedConstants.h"

#include <algorithm>
#include <cmath>

float DelayProcessor::getEffectiveTempo (double hostTempoBpm) noexcept
{
    if (std::isfinite (hostTempoBpm) && hostTempoBpm > 0.0)
        return (float) hostTempoBpm;

    return 120.0f;
}

float DelayProcessor::getSyncedDelaySeconds (int syncIndex, double tempoBpm) noexcept
{
    // The index is clamped to the table's ends: -3 gives entry 0.
    const auto index = (size_t) juce::jlimit (0, (int) syncNoteBeats.size() - 1, syncIndex);
    // A note worth one beat at 120 BPM gives 1 × 60 / 120 = 0.5 s.
    return syncNoteBeats[index] * 60.0f / getEffectiveTempo (tempoBpm);
}

//==============================================================================
DelayProcessor::DelayProcessor()
{
    // Uses the same 44100 Hz assumption as the member initialisers, so the object is consistent
    // before the first prepare.
    tiltFilter.prepare (44100.0);
    setMix (1.0f);
}

void DelayProcessor::prepare (double sampleRate, int /*maximumBlockSizeHint*/)
{
    // A non-finite, zero or negative rate falls back to 44100.
    const float rate = (std::isfinite (sampleRate) && sampleRate > 0.0) ? (float) sampleRate : 44100.0f;

    tiltFilter.prepare (rate);
    // At 48000 Hz: the smoothing coefficient is about 0.0104 per chunk, fadeStep is 1/480 (a
    // 480-sample, 10 ms fade), and minimumDelay is 96 samples.
    smoothingCoefficient = 500.0f / rate;
    fadeStep = 1.0f / (rate * 0.01f);
    minimumDelay = rate * 0.002f;

    // The lines are allocated only on the first prepare. A later prepare neither reallocates nor
    // clears them.
    if (lineLeft.empty())
    {
        lineLeft.assign ((size_t) lineSize, 0.0f);
        lineRight.assign ((size_t) lineSize, 0.0f);
    }
}

void DelayProcessor::reset() noexcept
{
    std::fill (lineLeft.begin(), lineLeft.end(), 0.0f);
    std::fill (lineRight.begin(), lineRight.end(), 0.0f);
    writeIndex = 0;
    tiltFilter.reset();
    // The fade-in restarts from 0, so the cleared lines do not take a step of input.
    fadingIn = true;
    fadeGain = 0.0f;
}

//==============================================================================
void DelayProcessor::setDelaySamples (float samples) noexcept
{
    // The comparison is false only for NaN, which leaves the old target in place.
    if (samples == samples)
        targetDelay = juce::jlimit (0.0f, (float) maximumDelaySamples, samples);
}

void DelayProcessor::setFeedback (float newFeedback) noexcept
{
    feedback = SettingClamp::unit (newFeedback);
}

void DelayProcessor::setTilt (float newTilt) noexcept
{
    tilt = SettingClamp::bipolar (newTilt);
}

void DelayProcessor::setMix (float newMix) noexcept
{
    wetDry.set (newMix);
}

void DelayProcessor::stepSmoother() noexcept
{
    // Once the remaining distance is too small to move the float, land on
    // the target instead of stopping a fraction of a sample short of it.
    const float next = currentDelay + (targetDelay - currentDelay) * smoothingCoefficient;
    currentDelay = next == currentDelay ? targetDelay : next;
}

void DelayProcessor::smoothDelayTime() noexcept
{
    stepSmoother();
    // previousDelay follows the smoother, so the next processed block glides from the smoothed
    // value rather than from a stale one.
    previousDelay = currentDelay;
}

//==============================================================================
void DelayProcessor::process (float* left, float* right, int numSamples) noexcept
{
    if (lineLeft.empty() || left == nullptr || right == nullptr)
        return;

    juce::ScopedNoDenormals noDenormals;

    // The chunk size is bounded by maximumBlockSize because processChunk keeps its dry copy in
    // 32-sample stack arrays.
    for (int offset = 0; offset < numSamples; offset += maximumBlockSize)
        processChunk (left + offset, right + offset, std::min (maximumBlockSize, numSamples - offset));

    tiltFilter.flushDenormals();
}

bool DelayProcessor::processUnlessSilent (float* left, float* right, int numSamples) noexcept
{
    if (lineLeft.empty() || left == nullptr || right == nullptr || numSamples <= 0)
        return true;

    const bool inputSilent = EffectSilence::isSilent (left, right, numSamples);
    const bool steady = !fadingIn && currentDelay >= minimumDelay && currentDelay == targetDelay && std::abs (previousDelay - currentDelay) <= 1.0e-3f && feedback == renderedFeedback && tilt == renderedTilt;
    // The quiet time must exceed the delay plus two chunks: a delay of 1000 samples needs 1064
    // quiet samples.
    const int hold = (int) currentDelay + 2 * maximumBlockSize;

    if (inputSilent && steady && quietSamples >= hold)
    {
        // What a rendered block of silence writes: (next to) nothing.
        for (int i = 0; i < numSamples; ++i)
        {
            lineLeft[(size_t) writeIndex] = 0.0f;
            lineRight[(size_t) writeIndex] = 0.0f;
            // writeIndex moves exactly as rendering would, so the cleared positions are the ones
            // the next rendered block reads after the delay.
            writeIndex = writeIndex == 0 ? lineSize - 1 : writeIndex - 1;
        }

        return false;
    }

    process (left, right, numSamples);
    renderedFeedback = feedback;
    renderedTilt = tilt;
    quietSamples = EffectSilence::nextQuietCount (quietSamples, inputSilent, left, right, numSamples);
    return true;
}

void DelayProcessor::processChunk (float* left, float* right, int numSamples) noexcept
{
    float dryLeft[maximumBlockSize], dryRight[maximumBlockSize];
    std::copy (left, left + numSamples, dryLeft);
    std::copy (right, right + numSamples, dryRight);

    // The smoother runs once per chunk, so its coefficient applies per chunk of up to 32 samples,
    // not per sample.
    stepSmoother();
    const bool tiltActive = tiltFilter.beginBlock (tilt, 0.01f, numSamples);

    if (currentDelay >= minimumDelay)
        processDelayed (left, right, numSamples, tiltActive);
    else
        processBypassed (left, right, numSamples, tiltActive);

    if (tiltActive)
        tiltFilter.endBlock();

    wetDry.apply (left, right, dryLeft, dryRight, numSamples);
}

void DelayProcessor::processDelayed (float* left, float* right, int numSamples, bool tiltActive) noexcept
{
    float* lineL = lineLeft.data();
    float* lineR = lineRight.data();
    const float c = feedback;
    // The read position moves linearly across the chunk. g ends on currentDelay (up to rounding)
    // at the last sample.
    const float glide = (currentDelay - previousDelay) / (float) numSamples;
    float g = previousDelay;

    auto interpolate = [] (const float* line, int i0, int i1, int i2, int i3, float u) noexcept
    {
        // Catmull-Rom through p (one sample newer), x0, x1 and x2 (older).
        const float p = line[i0], x0 = line[i1], x1 = line[i2], x2 = line[i3];
        const float c1 = (x1 - p) * 0.5f;
        const float c3 = c1 + 2.0f * (x0 - x1) + (x2 - x0) * 0.5f;
        const float k2 = (x0 - x1) + c1 + c3;
        return ((c3 * u - k2) * u + c1) * u + x0;
    };

    for (int i = 0; i < numSamples; ++i)
    {
        g = previousDelay + (float) (i + 1) * glide;
        const int j = (int) g;
        const float u = g - (float) j;

        // Higher positions hold older samples; j counts back from the sample
        // written last, so reading j (+ u) delays by g samples.
        const int i0 = (writeIndex + j - 1 + lineSize) % lineSize;
        const int i1 = wrap (i0 + 1);
        const int i2 = wrap (i1 + 1);
        const int i3 = wrap (i2 + 1);

        const float wetL = interpolate (lineL, i0, i1, i2, i3, u);
        const float wetR = interpolate (lineR, i0, i1, i2, i3, u);

        // Feedback adds the delayed signal to the input before the tilt filter and the fade-in.
        // The line therefore stores filtered repeats.
        float inL = left[i] + c * wetL;
        float inR = right[i] + c * wetR;

        if (tiltActive)
            tiltFilter.processSample (inL, inR);

        if (fadingIn)
        {
            fadeGain += fadeStep;

            if (fadeGain >= 1.0f)
            {
                fadeGain = 1.0f;
                fadingIn = false;
            }

            inL *= fadeGain;
            inR *= fadeGain;
        }

        lineL[writeIndex] = juce::jlimit (-lineLimit, lineLimit, inL);
        lineR[writeIndex] = juce::jlimit (-lineLimit, lineLimit, inR);
        writeIndex = writeIndex == 0 ? lineSize - 1 : writeIndex - 1;

        left[i] = wetL;
        right[i] = wetR;
    }

    // Saves the position that was actually reached, so the next chunk's glide starts where this
    // one ended.
    previousDelay = g;
}

void DelayProcessor::processBypassed (float* left, float* right, int numSamples, bool tiltActive) noexcept
{
    float* lineL = lineLeft.data();
    float* lineR = lineRight.data();

    for (int i = 0; i < numSamples; ++i)
    {
        if (tiltActive)
            tiltFilter.processSample (left[i], right[i]);

        // The line input fades out over 10 ms. Reaching 0 arms fadingIn, so the delayed path later
        // fades it back in.
        if (fadeGain > 0.0f)
        {
            fadeGain -= fadeStep;

            if (fadeGain <= 0.0f)
            {
                fadeGain = 0.0f;
                fadingIn = true;
            }
        }

        // The lines keep being written while bypassed, which keeps writeIndex and the stored audio
        // in step when the delay rises again.
        lineL[writeIndex] = juce::jlimit (-lineLimit, lineLimit, left[i] * fadeGain);
        lineR[writeIndex] = juce::jlimit (-lineLimit, lineLimit, right[i] * fadeGain);
        writeIndex = writeIndex == 0 ? lineSize - 1 : writeIndex - 1;
    }
}
