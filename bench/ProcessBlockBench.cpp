#include "core/VornakiteAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int hostBlock = 512;

    /** The whole processor rendering 512-sample host blocks at 48 kHz. The
        counter "realtime_factor" tells how many times faster than real time
        one core renders. */
    void processBlock512 (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        VornakiteAudioProcessor processor;
        processor.prepareToPlay (sampleRate, hostBlock);

        juce::AudioBuffer<float> buffer (juce::jmax (processor.getTotalNumInputChannels(),
                                                     processor.getTotalNumOutputChannels()), hostBlock);
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        const double audioSeconds = (double) state.iterations() * hostBlock / sampleRate;
        state.counters["realtime_factor"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
        processor.releaseResources();
    }
}

BENCHMARK (processBlock512)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
