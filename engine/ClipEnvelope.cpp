/*
 * Multiplies every channel of a block by a clip's envelope gain. The gain is evaluated at the
 * voice's tape time, which advances by speed / sampleRate per sample and is written back once at
 * the end. Gains are worked out 32 samples at a time into a stack array and then applied to each
 * channel.
 */
#include "engine/ClipEnvelope.h"

#include "engine/FadeCurve.h"

void ClipEnvelope::apply (const PlayedClip& clip, juce::AudioBuffer<float>& buffer, ClipVoice& voice, double speed, double sampleRate,
                          float tapeLength) noexcept
{
    const auto s = static_cast<double> (clip.start);
    const auto e = static_cast<double> (clip.end);
    const auto length = e - s;
    // When the clip spans at least the whole tape, t is clamped into [s, e], so a head that
    // overshoots the window keeps the edge gain instead of dropping to 0.
    const auto coversLoop = tapeLength > 0.0f && length >= tapeLength;
    // Fades are capped at the clip length: a 2 s clip with a 3 s fade-in gets fi = 2.
    const auto fi = juce::jmin (length, static_cast<double> (clip.fadeIn));
    const auto fo = juce::jmin (length, static_cast<double> (clip.fadeOut));
    const auto inCurve = clip.fadeInCurve;
    const auto outCurve = clip.fadeOutCurve;
    // A sample rate of zero or below gives increment 0, so the tape time stays put.
    const auto increment = sampleRate > 0.0 ? speed / sampleRate : 0.0;

    // The gains of a chunk first (past both fades a curve gives exactly 1),
    // with the voice's time in a local; then the channels.
    constexpr int chunk = 32;
    float gains[chunk];
    auto tapeTime = voice.tapeTime;

    for (int start = 0; start < buffer.getNumSamples(); start += chunk)
    {
        const auto n = juce::jmin (chunk, buffer.getNumSamples() - start);

        for (int k = 0; k < n; ++k)
        {
            const auto t = coversLoop ? juce::jlimit (s, e, tapeTime) : tapeTime;
            float gain = 0.0f;

            // A clip of zero or negative length, or a time outside the window, stays at gain 0.
            if (length > 0.0 && t >= s && t <= e)
            {
                gain = 1.0f;

                if (fi > 0.0 && t - s < fi)
                    gain = juce::jmin (1.0f, applyFadeCurve (static_cast<float> ((t - s) / fi), inCurve));

                // Where the fades overlap, the smaller gain wins.
                if (fo > 0.0 && e - t < fo)
                    gain = juce::jmin (gain, applyFadeCurve (static_cast<float> ((e - t) / fo), outCurve));

                gain = juce::jlimit (0.0f, 1.0f, gain);
            }

            gains[k] = gain;
            tapeTime += increment;
        }

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            auto* samples = buffer.getWritePointer (c, start);

            for (int k = 0; k < n; ++k)
                samples[k] *= gains[k];
        }
    }

    voice.tapeTime = tapeTime;
}
