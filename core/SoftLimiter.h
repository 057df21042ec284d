#pragma once

#include <cmath>

/** The master soft limiter: one peak envelope for both channels (fast attack,
    very slow release) scales the signal down when it passes unity, then a
    rational tanh-like curve shapes each channel. */
struct SoftLimiter
{
    float envelope = 0.0f;

    void process (float* left, float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float peak = std::fmax (std::fmax (std::fabs (left[i]), std::fabs (right[i])),
                                          std::fabs (right[i] - left[i]));
            const float d = peak - envelope;
            envelope += (d > 0.0f ? 0.05f : 0.00002f) * d;
            const float gain = envelope > 1.0f ? 1.0f / envelope : 1.0f;

            left[i] = shape (gain * left[i] * 0.8f);
            right[i] = shape (gain * right[i] * 0.8f);
        }
    }

    static float shape (float y) noexcept
    {
        return y * (y * y + 27.0f) / (9.0f * y * y + 27.0f);
    }
};
