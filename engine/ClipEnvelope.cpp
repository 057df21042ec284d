#include "engine/ClipEnvelope.h"

#include "engine/FadeCurve.h"

void ClipEnvelope::apply (const PlayedClip& clip, juce::AudioBuffer<float>& buffer, ClipVoice& voice, double speed, double sampleRate,
                          float tapeLength) noexcept
{
    const auto s = static_cast<double> (clip.start);
    const auto e = static_cast<double> (clip.end);
    const auto length = e - s;
    const auto coversLoop = tapeLength > 0.0f && length >= tapeLength;
    const auto fi = juce::jmin (length, static_cast<double> (clip.fadeIn));
    const auto fo = juce::jmin (length, static_cast<double> (clip.fadeOut));
    const auto inCurve = clip.fadeInCurve;
    const auto outCurve = clip.fadeOutCurve;
    const auto increment = sampleRate > 0.0 ? speed / sampleRate : 0.0;

    for (int k = 0; k < buffer.getNumSamples(); ++k)
    {
        const auto t = coversLoop ? juce::jlimit (s, e, voice.tapeTime) : voice.tapeTime;
        float gain = 0.0f;

        if (length > 0.0 && t >= s && t <= e)
        {
            gain = 1.0f;

            if (fi > 0.0)
                gain = juce::jmin (1.0f, applyFadeCurve (static_cast<float> ((t - s) / fi), inCurve));

            if (fo > 0.0)
                gain = juce::jmin (gain, applyFadeCurve (static_cast<float> ((e - t) / fo), outCurve));

            gain = juce::jlimit (0.0f, 1.0f, gain);
        }

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.getWritePointer (c)[k] *= gain;

        voice.tapeTime += increment;
    }
}
