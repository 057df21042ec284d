#pragma once

#include <cmath>

/** The master soft limiter: one peak envelope for both channels (fast attack,
    very slow release) scales the signal down when it passes unity, then a
    rational tanh-like curve shapes each channel.

    The envelope runs sample by sample; the gains it gives are applied and
    shaped in a second pass with no dependency between samples (up to 32 at a
    time), with the same arithmetic per sample. */
struct SoftLimiter
{
    float envelope = 0.0f;

    void process (float* left, float* right, int numSamples) noexcept
    {
        constexpr int chunk = 32;
        float gains[chunk];

        for (int start = 0; start < numSamples; start += chunk)
        {
            const int n = numSamples - start < chunk ? numSamples - start : chunk;
            float* l = left + start;
            float* r = right + start;
            float e = envelope;

            for (int i = 0; i < n; ++i)
            {
                const float peak = std::fmax (std::fmax (std::fabs (l[i]), std::fabs (r[i])), std::fabs (r[i] - l[i]));
                const float d = peak - e;
                e += (d > 0.0f ? 0.05f : 0.00002f) * d;
                gains[i] = e > 1.0f ? 1.0f / e : 1.0f;
            }

            envelope = e;

            for (int i = 0; i < n; ++i)
            {
                l[i] = shape (gains[i] * l[i] * 0.8f);
                r[i] = shape (gains[i] * r[i] * 0.8f);
            }
        }
    }

    /** The rational tanh-like curve both the master and each track's tape
        limiter shape with. */
    static float shape (float y) noexcept
    {
        return y * (y * y + 27.0f) / (9.0f * y * y + 27.0f);
    }
};
