/*
 * Writes the 10 s stereo test samples, sets parameters by their plain values, and puts the samples
 * on a processor's tracks, then waits until every track reports a length. loadSamples relies on
 * writeStereoSample, and the file name holds both index and rate, so a second call with the same
 * pair reuses the file on disk.
 */
#pragma once

// What the benchmarks set up alike: 10 s stereo samples written once per
// folder and rate, loaded on tracks and waited for.

#include "core/VornakiteAudioProcessor.h"
#include "support/MessageLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace bench_support
{
    inline juce::File writeStereoSample (const juce::File& folder, int index, double sampleRate)
    {
        // Index 3 at 48000 Hz gives "bench3_48000.wav"; the rate is cast to int, so only its whole
        // hertz show in the name.
        const auto file = folder.getChildFile ("bench" + juce::String (index) + "_" + juce::String ((int) sampleRate) + ".wav");

        // An existing file is returned as it is, so the folder should hold only files this
        // function wrote.
        if (file.existsAsFile())
            return file;

        // At 48 kHz this is 480,000 frames.
        const int frames = (int) (sampleRate * 10.0);
        juce::AudioBuffer<float> audio (2, frames);
        // Seeding with the index makes each track's noise the same from run to run.
        juce::Random random (index);

        // Each sample is a sine whose step, 0.01 × (index + 1) radians per frame, rises with the
        // index, plus noise of ±0.025 drawn anew for each channel, so peaks stay below 0.325.
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i, 0.3f * (float) std::sin (0.01 * (index + 1) * i) + 0.05f * (random.nextFloat() - 0.5f));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> out (file.createOutputStream());
        // 24-bit, two channels, no metadata.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), sampleRate, 2, 24, {}, 0));
        // The writer deletes the stream when it is destroyed, so the unique_ptr gives up the
        // stream here to keep it from being deleted twice.
        out.release();
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
        return file;
    }

    inline void setParameter (VornakiteAudioProcessor& p, const juce::String& id, float value)
    {
        // An unknown id does nothing; the value is given in the parameter's own range and
        // converted to 0..1 before it reaches the host.
        if (auto* parameter = p.findParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    inline void loadSamples (VornakiteAudioProcessor& processor, const juce::File& folder, int count, double sampleRate)
    {
        for (int t = 1; t <= count; ++t)
        {
            // Tracks are numbered from 1.
            processor.getTrack (t).setResetClipOnLoad (true);
            processor.getClipData (t).setLocation ({SampleLocation::file, {}, writeStereoSample (folder, t, sampleRate).getFullPathName()},
                                                   ClipData::Undo::no);
        }

        // processBlock works in place, so the buffer needs as many channels as the larger of input
        // and output.
        juce::AudioBuffer<float> buffer (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 32);
        juce::MidiBuffer none;

        // The wait is bounded at 4000 rounds; if the samples are still not loaded by then it
        // returns anyway, so callers must check.
        for (int i = 0; i < 4000; ++i)
        {
            bool allLoaded = true;

            for (int t = 1; t <= count; ++t)
                allLoaded = allLoaded && processor.getTrack (t).getSampleLengthInSeconds() > 0.0f;

            if (allLoaded)
                break;

            testing_support::runMessageLoop (2);
            // Between checks, a block is processed as a host would.
            processor.processBlock (buffer, none);
        }
    }
} // namespace bench_support
