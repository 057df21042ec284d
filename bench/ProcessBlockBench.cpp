// The whole plug-in rendering host blocks of 512 in the situations a user
// meets, at 44.1, 48 and 96 kHz. Every case reports "realtime_factor": how many
// times faster than real time one core renders it. The tape model stays at its
// defaults, both sends of a playing track at 0.5, each track looping a 10 s
// stereo sample.

#include "BenchSamples.h"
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
                bench_support::setParameter (processor, "reverb_amount_" + juce::String (t), 0.5f);
                bench_support::setParameter (processor, "delay_amount_" + juce::String (t), 0.5f);
            }

            if (samples > 0)
                bench_support::loadSamples (processor, folder, samples, sampleRate);

            juce::AudioBuffer<float> buffer (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()),
                                             hostBlock);
            juce::MidiBuffer midi;

            if (scene == Scene::fourTracksRecording)
            {
                for (int t = 1; t <= 4; ++t)
                    bench_support::setParameter (processor, "rec_enabled_" + juce::String (t), 1.0f);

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
