// The whole plug-in rendering host blocks of 512 in the situations a user
// meets, at 44.1, 48 and 96 kHz. Every case reports "realtime_factor": how many
// times faster than real time one core renders it. The tape model stays at its
// defaults, both sends of a playing track at 0.5, each track looping a 10 s
// stereo sample.

#include "core/VornakiteAudioProcessor.h"
#include "support/MessageLoop.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

namespace
{
    constexpr int hostBlock = 512;

    enum class Scene
    {
        freshStopped,        // a new instance, nothing loaded, tape stopped
        loadedStopped,       // four samples loaded, tape stopped
        playingEmptyTracks,  // tape running, no sample loaded
        oneTrackPlaying,     // one sample loaded, tape running
        fourTracksPlaying,   // four samples loaded, tape running
        fourTracksRecording, // four samples loaded, all tracks armed, recording
    };

    juce::File writeStereoSample (const juce::File& folder, int index, double sampleRate)
    {
        const auto file = folder.getChildFile ("bench" + juce::String (index) + "_" + juce::String ((int) sampleRate) + ".wav");

        if (file.existsAsFile())
            return file;

        const int frames = (int) (sampleRate * 10.0);
        juce::AudioBuffer<float> audio (2, frames);
        juce::Random random (index);

        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i, 0.3f * (float) std::sin (0.01 * (index + 1) * i) + 0.05f * (random.nextFloat() - 0.5f));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> out (file.createOutputStream());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), sampleRate, 2, 24, {}, 0));
        out.release();
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
        return file;
    }

    void setParameter (VornakiteAudioProcessor& p, const juce::String& id, float value)
    {
        if (auto* parameter = p.findParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void loadSamples (VornakiteAudioProcessor& processor, const juce::File& folder, int count, double sampleRate)
    {
        for (int t = 1; t <= count; ++t)
        {
            processor.getTrack (t).setResetClipOnLoad (true);
            processor.getClipData (t).setLocation ({SampleLocation::file, {}, writeStereoSample (folder, t, sampleRate).getFullPathName()},
                                                   ClipData::Undo::no);
        }

        juce::AudioBuffer<float> buffer (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 32);
        juce::MidiBuffer none;

        for (int i = 0; i < 4000; ++i)
        {
            bool allLoaded = true;

            for (int t = 1; t <= count; ++t)
                allLoaded = allLoaded && processor.getTrack (t).getSampleLengthInSeconds() > 0.0f;

            if (allLoaded)
                break;

            testing_support::runMessageLoop (2);
            processor.processBlock (buffer, none);
        }
    }

    void renderScene (benchmark::State& state, Scene scene)
    {
        const auto sampleRate = (double) state.range (0);
        juce::ScopedJuceInitialiser_GUI juce;
        juce::TemporaryFile folderHolder;
        const auto folder = folderHolder.getFile();
        folder.createDirectory();

        {
            VornakiteAudioProcessor processor;
            processor.prepareToPlay (sampleRate, hostBlock);

            const int samples = scene == Scene::freshStopped || scene == Scene::playingEmptyTracks ? 0
                                : scene == Scene::oneTrackPlaying                                  ? 1
                                                                                                   : 4;

            for (int t = 1; t <= samples; ++t)
            {
                setParameter (processor, "reverb_amount_" + juce::String (t), 0.5f);
                setParameter (processor, "delay_amount_" + juce::String (t), 0.5f);
            }

            if (samples > 0)
                loadSamples (processor, folder, samples, sampleRate);

            juce::AudioBuffer<float> buffer (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()),
                                             hostBlock);
            juce::MidiBuffer midi;

            if (scene == Scene::fourTracksRecording)
            {
                for (int t = 1; t <= 4; ++t)
                    setParameter (processor, "rec_enabled_" + juce::String (t), 1.0f);

                processor.getTransport().toggleRecord (true);
            }

            const bool playing = scene != Scene::freshStopped && scene != Scene::loadedStopped;

            if (playing)
                processor.getTransport().requestPlay (true);

            // Half a second in: smoothers settled, a stopped tape's tails gone.
            for (int i = 0; i < (int) (sampleRate * 0.5) / hostBlock; ++i)
            {
                buffer.clear();
                processor.processBlock (buffer, midi);
                testing_support::runMessageLoop (0);
            }

            if (playing && !processor.getTransport().isTapeMoving())
                state.SkipWithError ("the tape does not run");

            if (scene == Scene::fourTracksRecording && !processor.getTransport().isRecording())
                state.SkipWithError ("the tape does not record");

            for (auto _ : state)
            {
                buffer.clear();
                processor.processBlock (buffer, midi);
                benchmark::DoNotOptimize (buffer.getReadPointer (0));
            }

            const double audioSeconds = (double) state.iterations() * hostBlock / sampleRate;
            state.counters["realtime_factor"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);

            if (scene == Scene::fourTracksRecording)
                processor.getTransport().toggleRecord (true);

            processor.releaseResources();
        }

        folder.deleteRecursively();
    }

    void rates (benchmark::internal::Benchmark* b)
    {
        b->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);
    }
} // namespace

BENCHMARK_CAPTURE (renderScene, freshStopped, Scene::freshStopped)->Apply (rates);
BENCHMARK_CAPTURE (renderScene, loadedStopped, Scene::loadedStopped)->Apply (rates);
BENCHMARK_CAPTURE (renderScene, playingEmptyTracks, Scene::playingEmptyTracks)->Apply (rates);
BENCHMARK_CAPTURE (renderScene, oneTrackPlaying, Scene::oneTrackPlaying)->Apply (rates);
BENCHMARK_CAPTURE (renderScene, fourTracksPlaying, Scene::fourTracksPlaying)->Apply (rates);
BENCHMARK_CAPTURE (renderScene, fourTracksRecording, Scene::fourTracksRecording)->Apply (rates);

BENCHMARK_MAIN();
