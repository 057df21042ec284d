#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace testing_support
{
    /** Writes a stereo sine WAV (amplitude 0.5) of the given length, replacing
        any file there, and returns the file. */
    inline juce::File writeSineWav (const juce::File& file, double frequency, double seconds,
                                    double sampleRate = 48000.0, int bitsPerSample = 16)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        const int frames = (int) (seconds * sampleRate);
        juce::AudioBuffer<float> audio (2, frames);

        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> out (file.createOutputStream());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), sampleRate, 2, bitsPerSample, {}, 0));
        out.release();
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
        return file;
    }

    /** Frequency from rising zero crossings, with linear interpolation between samples. */
    inline double measureFrequency (const float* data, int numSamples, double sampleRate)
    {
        double first = -1.0, last = -1.0;
        int crossings = 0;

        for (int i = 1; i < numSamples; ++i)
        {
            if (data[i - 1] < 0.0f && data[i] >= 0.0f)
            {
                const double t = (float) (i - 1) + data[i - 1] / (data[i - 1] - data[i]);
                if (first < 0.0)
                    first = t;
                else
                    ++crossings;
                last = t;
            }
        }

        return crossings > 0 ? crossings * sampleRate / (last - first) : 0.0;
    }
    /** A stereo block whose left channel rises from 0 towards 1 and whose right falls from 0 towards -1. */
    inline juce::AudioBuffer<float> stereoRampBlock (int frames)
    {
        juce::AudioBuffer<float> block (2, frames);

        for (int i = 0; i < frames; ++i)
        {
            block.setSample (0, i, (float) i / (float) frames);
            block.setSample (1, i, -(float) i / (float) frames);
        }

        return block;
    }
} // namespace testing_support
