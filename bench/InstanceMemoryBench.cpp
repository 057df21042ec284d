// Resident memory of sixteen instances, each playing four 10 s stereo
// samples, as a host running them side by side holds them. Run it on its own
// (--benchmark_filter=instanceMemory): what other cases left on the heap
// would count as well.

#include "BenchSamples.h"
#include "ProcessMemory.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
    constexpr int memoryBenchInstances = 16;
    constexpr int memoryBenchTracks = 4;
    constexpr int memoryBenchBlock = 512;
    constexpr double memoryBenchRate = 48000.0;

    void memoryBenchRender (VornakiteAudioProcessor& processor, juce::AudioBuffer<float>& buffer, int blocks)
    {
        juce::MidiBuffer midi;

        for (int i = 0; i < blocks; ++i)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
    }

    /** Sixteen instances prepared at 48 kHz, four 10 s stereo samples loaded on
        each (the same four files, decoded by every instance, as separate
        plug-in instances do), then two seconds of playing. Reports the
        resident set of the whole process, and what the instances added to it. */
    void instanceMemory (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::TemporaryFile folderHolder;
        const auto folder = folderHolder.getFile();
        folder.createDirectory();

        juce::Array<juce::File> files;

        for (int t = 1; t <= memoryBenchTracks; ++t)
            files.add (bench_support::writeStereoSample (folder, t, memoryBenchRate));

        for (auto _ : state)
        {
            const auto before = bench_support::residentBytes();
            std::vector<std::unique_ptr<VornakiteAudioProcessor>> instances;
            std::vector<juce::AudioBuffer<float>> buffers;

            for (int i = 0; i < memoryBenchInstances; ++i)
            {
                auto& p = *instances.emplace_back (std::make_unique<VornakiteAudioProcessor>());
                p.prepareToPlay (memoryBenchRate, memoryBenchBlock);
                buffers.emplace_back (juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), memoryBenchBlock);

                for (int t = 1; t <= memoryBenchTracks; ++t)
                {
                    p.getTrack (t).setResetClipOnLoad (true);
                    p.getClipData (t).setLocation ({SampleLocation::file, {}, files[t - 1].getFullPathName()}, ClipData::Undo::no);
                }
            }

            const auto loaded = [&]
            {
                for (auto& p : instances)
                    for (int t = 1; t <= memoryBenchTracks; ++t)
                        if (p->getTrack (t).getSampleLengthInSeconds() <= 0.0f || p->getTrack (t).isLoading())
                            return false;

                return true;
            };

            if (!testing_support::pumpUntil (loaded, 120000))
            {
                state.SkipWithError ("the samples did not load");
                break;
            }

            for (auto& p : instances)
                p->getTransport().requestPlay (true);

            // Two seconds of every instance playing, the message thread between
            // blocks as a host gives it time.
            const int blocks = (int) (memoryBenchRate * 2.0) / memoryBenchBlock;

            for (int b = 0; b < blocks; b += 16)
            {
                for (size_t i = 0; i < instances.size(); ++i)
                    memoryBenchRender (*instances[i], buffers[i], 16);

                testing_support::runMessageLoop (0);
            }

            for (auto& p : instances)
                if (!p->getTransport().isTapeMoving())
                    state.SkipWithError ("the tape does not run");

            testing_support::runMessageLoop (50);
            bench_support::reportResident (state, before, memoryBenchInstances);

            for (auto& p : instances)
                p->releaseResources();
        }

        folder.deleteRecursively();
    }
} // namespace

BENCHMARK (instanceMemory)->Iterations (1)->Unit (benchmark::kMillisecond);
