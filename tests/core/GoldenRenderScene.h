#pragma once

#include "core/VornakiteAudioProcessor.h"
#include "support/MessageLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>

/** The fixed scene the stored reference renderings hold: four tracks, each
    with a stereo sample of its own, through the tape chain, strips with EQ and
    pan, both sends and effects, and the master, at 48 kHz in host blocks of 512. */
namespace goldenScene
{
    constexpr double sampleRate = 48000.0;
    constexpr int hostBlock = 512;
    constexpr int frames = 12288;

    inline void set (VornakiteAudioProcessor& p, const juce::String& id, float realValue)
    {
        if (auto* parameter = p.findParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
    }

    /** Two partials and a slow left/right difference, with a little deterministic noise. */
    inline juce::File writeTrackSample (const juce::File& folder, int track)
    {
        const auto file = folder.getChildFile ("track" + juce::String (track) + ".wav");
        const int length = 48000 * 3;
        juce::AudioBuffer<float> audio (2, length);
        juce::Random random (track);

        for (int i = 0; i < length; ++i)
        {
            const auto t = i / 48000.0;
            const auto f = 110.0 * (track + 1);
            const auto a = 0.35 * std::sin (juce::MathConstants<double>::twoPi * f * t) + 0.1 * std::sin (juce::MathConstants<double>::twoPi * 3.01 * f * t);
            const auto noise = 0.02 * (random.nextDouble() - 0.5);
            audio.setSample (0, i, (float) (a + noise));
            audio.setSample (1, i, (float) (a * (0.7 + 0.3 * std::sin (t * 3.0 * track)) - noise));
        }

        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> out (file.createOutputStream());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 48000.0, 2, 24, {}, 0));
        out.release();
        writer->writeFromAudioSampleBuffer (audio, 0, length);
        return file;
    }

    /** A prepared processor with its effects off (and their state still) and
        the tape model set to `modulation` (wobble, wow, flutter, drift, noise
        and dropouts alike). */
    inline void prepare (VornakiteAudioProcessor& p, float modulation)
    {
        p.prepareToPlay (sampleRate, hostBlock);
        set (p, "reverb_on", 0.0f);
        set (p, "delay_on", 0.0f);

        for (const char* id : {"wobble", "wow", "flutter", "drift", "noise_level", "dropouts"})
            set (p, id, modulation);
    }

    /** Loads the four samples while rendering a fixed number of stopped
        blocks (a loaded sample is swapped in at the start of a block), so that
        what follows does not depend on how long the loading took. False when
        the loading did not finish within them. */
    inline bool loadFourTracks (VornakiteAudioProcessor& p, const juce::File& folder)
    {
        for (int t = 1; t <= 4; ++t)
        {
            p.getTrack (t).setResetClipOnLoad (true);
            p.getClipData (t).setLocation ({SampleLocation::file, {}, writeTrackSample (folder, t).getFullPathName()}, ClipData::Undo::no);
        }

        const auto loading = [&p]
        {
            for (int t = 1; t <= 4; ++t)
                if (p.getTrack (t).isLoading() || p.getTrack (t).getSampleLengthInSeconds() <= 0.0f)
                    return true;

            return false;
        };

        juce::AudioBuffer<float> block (juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), 32);
        juce::MidiBuffer midi;

        for (int b = 0; b < 6000; ++b)
        {
            block.clear();
            p.processBlock (block, midi);

            if (loading())
                testing_support::runMessageLoop (1);
        }

        return !loading();
    }

    /** Effects on, sends, EQ and pan set. */
    inline void setUpMix (VornakiteAudioProcessor& p)
    {
        set (p, "reverb_on", 1.0f);
        set (p, "delay_on", 1.0f);
        set (p, "delay_time", 0.05f);

        const float pans[] = {-0.6f, 0.6f, -0.2f, 0.3f};
        const float lowEq[] = {3.0f, -4.0f, 0.0f, 6.0f};
        const float highEq[] = {-3.0f, 5.0f, 2.0f, 0.0f};

        for (int t = 1; t <= 4; ++t)
        {
            const auto n = juce::String (t);
            set (p, "reverb_amount_" + n, 0.5f);
            set (p, "delay_amount_" + n, 0.5f);
            set (p, "pan_" + n, pans[t - 1]);
            set (p, "low_eq_" + n, lowEq[t - 1]);
            set (p, "high_eq_" + n, highEq[t - 1]);
        }
    }

    /** The mix set up and the tape started: the main output of `frames` samples. */
    inline juce::AudioBuffer<float> renderPlaying (VornakiteAudioProcessor& p)
    {
        setUpMix (p);
        p.getTransport().requestPlay (true);

        juce::AudioBuffer<float> buffer (juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), hostBlock);
        juce::AudioBuffer<float> out (2, frames);
        juce::MidiBuffer midi;

        for (int done = 0; done < frames; done += hostBlock)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
            out.copyFrom (0, done, buffer, 0, 0, hostBlock);
            out.copyFrom (1, done, buffer, 1, 0, hostBlock);
        }

        return out;
    }

    /** Stereo interleaved little-endian floats. */
    inline juce::MemoryBlock toBytes (const juce::AudioBuffer<float>& audio)
    {
        juce::MemoryBlock data;

        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto v = juce::ByteOrder::swapIfBigEndian (audio.getSample (ch, i));
                data.append (&v, sizeof (v));
            }

        return data;
    }

    /** Both reference scenes: without tape motion and noise, and with both at
        0.7 from the shared random sequence restarted at `seed`. */
    struct Reference
    {
        const char* fileName;
        float modulation;
    };

    constexpr Reference references[] = {{"FourTracksDry.f32", 0.0f}, {"FourTracksTapeMotion.f32", 0.7f}};
    constexpr std::uint64_t seed = 12345;
} // namespace goldenScene
