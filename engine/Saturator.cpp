#include "Saturator.h"

#include "FastAtan.h"

#include <cmath>

namespace saturatorCurve
{
    // The curve over a block: x = atan (k x) with one gain, or with a gain per
    // sample. Where the processor has AVX2 the same loops run eight samples
    // wide instead of four; the operations per sample are the same (no fused
    // multiply-add), so both give the same bits.
    [[gnu::always_inline]] static inline void steady (float* x, int n, float k) noexcept
    {
        for (int i = 0; i < n; ++i)
            x[i] = fastAtan (k * x[i]);
    }

    [[gnu::always_inline]] static inline void gliding (float* x, const float* gains, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            x[i] = fastAtan (gains[i] * x[i]);
    }

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    [[gnu::target ("avx2")]] static void steadyWide (float* x, int n, float k) noexcept
    {
        steady (x, n, k);
    }

    [[gnu::target ("avx2")]] static void glidingWide (float* x, const float* gains, int n) noexcept
    {
        gliding (x, gains, n);
    }

    static const bool wide = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
#else
    static void steadyWide (float* x, int n, float k) noexcept
    {
        steady (x, n, k);
    }

    static void glidingWide (float* x, const float* gains, int n) noexcept
    {
        gliding (x, gains, n);
    }

    static constexpr bool wide = false;
#endif

    static void apply (float* x, int n, float k) noexcept
    {
        if (wide)
            steadyWide (x, n, k);
        else
            steady (x, n, k);
    }

    static void apply (float* x, const float* gains, int n) noexcept
    {
        if (wide)
            glidingWide (x, gains, n);
        else
            gliding (x, gains, n);
    }
} // namespace saturatorCurve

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

        saturatorCurve::apply (left, numSamples, k);

        if (right != nullptr)
            saturatorCurve::apply (right, numSamples, k);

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

        saturatorCurve::apply (left + start, gains, n);

        if (right != nullptr)
            saturatorCurve::apply (right + start, gains, n);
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
