#pragma once

/** A stereo level follower written on the audio thread and read by the
    editor's meters on the message thread.

    The running sums follow 1024 times the mean square of each channel, and the
    rms fields follow their square roots by one Newton step per sample. A reader
    may see a value one block old; the fields are plain floats by design.
*/
struct LevelMeter
{
    float rmsLeft = 0.0f, rmsRight = 0.0f;
    float sumLeft = 0.0f, sumRight = 0.0f;

    void process (const float* left, const float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            step (left[i], sumLeft, rmsLeft);
            step (right[i], sumRight, rmsRight);
        }
    }

    void reset() noexcept { rmsLeft = rmsRight = sumLeft = sumRight = 0.0f; }

private:
    static void step (float x, float& sum, float& rms) noexcept
    {
        const float m = sum / 1024.0f;
        sum = sum - m + x * x;
        rms = rms > 0.0f ? 0.5f * (m / rms + rms) : 0.5f * m;
    }
};
