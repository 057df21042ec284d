#include "Saturator.h"

#include "FastAtan.h"

#include <cmath>

void Saturator::prepare (double sampleRate, int /*maximumBlockSize*/)
{
    // The ramp length is computed from the single-precision rate and the
    // single-precision 0.1, widened to double: 4800 steps at 48 kHz.
    const auto steps = (int) std::floor ((double) (float) sampleRate * (double) 0.1f);
    drive.reset (juce::jmax (0, steps));
    drive.setCurrentAndTargetValue (targetDrive.load (std::memory_order_relaxed));
    jumpPending.store (false, std::memory_order_relaxed);
}

void Saturator::reset() noexcept
{
    applyPendingTarget();
    drive.setCurrentAndTargetValue (drive.getTargetValue());
}

void Saturator::setDrive (float newDrive, Ramp ramp) noexcept
{
    const float d = newDrive >= 0.0f ? juce::jmin (newDrive, 1.0f) : 0.0f;
    targetDrive.store (d, std::memory_order_relaxed);

    if (ramp == Ramp::jump)
        jumpPending.store (true, std::memory_order_release);
}

void Saturator::applyPendingTarget() noexcept
{
    const float target = targetDrive.load (std::memory_order_relaxed);

    if (jumpPending.exchange (false, std::memory_order_acquire))
        drive.setCurrentAndTargetValue (target);
    else if (target != drive.getTargetValue())
        drive.setTargetValue (target);
}

void Saturator::process (float* left, float* right, int numSamples) noexcept
{
    applyPendingTarget();

    if (numSamples <= 0 || left == nullptr)
        return;

    if (!drive.isSmoothing())
    {
        // A steady drive: one gain for the whole block.
        const float d = drive.getNextValue();
        const float k = d * 12.0f + 0.8f;

        for (int i = 0; i < numSamples; ++i)
            left[i] = fastAtan (k * left[i]);

        if (right != nullptr)
            for (int i = 0; i < numSamples; ++i)
                right[i] = fastAtan (k * right[i]);

        lastDrive = d;
        return;
    }

    // A glide: the gains of a chunk first, then the curve over the chunk.
    constexpr int chunk = 32;
    float gains[chunk];
    float d = lastDrive;

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = juce::jmin (chunk, numSamples - start);

        for (int i = 0; i < n; ++i)
        {
            d = drive.getNextValue();
            gains[i] = d * 12.0f + 0.8f;
        }

        float* l = left + start;

        for (int i = 0; i < n; ++i)
            l[i] = fastAtan (gains[i] * l[i]);

        if (right != nullptr)
        {
            float* r = right + start;

            for (int i = 0; i < n; ++i)
                r[i] = fastAtan (gains[i] * r[i]);
        }
    }

    lastDrive = d;
}

void Saturator::process (juce::AudioBuffer<float>& block, Channels channels) noexcept
{
    const int numChannels = block.getNumChannels();

    if (numChannels == 0)
    {
        applyPendingTarget();
        return;
    }

    float* right = (channels == Channels::stereo && numChannels > 1) ? block.getWritePointer (1) : nullptr;
    process (block.getWritePointer (0), right, block.getNumSamples());
}
