// Resident memory of sixteen instances of the built plug-in loaded through
// VST3 hosting, each playing four 10 s stereo samples, as a host running
// them side by side holds them. Run it on its own
// (--benchmark_filter=hostedInstanceMemory): what other cases left on the
// heap would count as well.

#include "BenchSamples.h"
#include "ProcessMemory.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    constexpr int hostedMemoryInstances = 16;
    constexpr int hostedMemoryTracks = 4;
    constexpr int hostedMemoryBlock = 512;
    constexpr double hostedMemoryRate = 48000.0;
    constexpr int hostedMemoryPlayNote = 38; // the transport's play key
    constexpr float hostedMemoryLoopBeyond = 20.0f;

    /** The plug-in's own document inside the host's copy of its state. */
    std::unique_ptr<juce::XmlElement> hostedMemoryDocument (juce::XmlElement& hostState)
    {
        auto* component = hostState.getChildByName ("IComponent");
        juce::MemoryBlock bytes;

        if (component == nullptr || !bytes.fromBase64Encoding (component->getAllSubText()))
            return nullptr;

        return juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
    }

    juce::XmlElement* hostedMemorySampleNode (juce::XmlElement& document, int track)
    {
        if (auto* tracks = document.getChildByName ("Tracks"))
            if (auto* node = tracks->getChildByAttribute ("number", juce::String (track)))
                return node->getChildByName ("Sample");

        return nullptr;
    }

    /** Gives the instance's tracks the files, each clip 10 s of tape from the
        start, through the host's state as a saved session would. The loop
        region asks for more than the sample holds: the instance cuts it to
        the sample once the sample is loaded, which shows in its state. */
    bool hostedMemoryLoad (juce::AudioPluginInstance& instance, const juce::Array<juce::File>& files)
    {
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        auto hostState = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        auto document = hostState != nullptr ? hostedMemoryDocument (*hostState) : nullptr;

        if (document == nullptr)
            return false;

        for (int t = 1; t <= files.size(); ++t)
        {
            auto* sample = hostedMemorySampleNode (*document, t);

            if (sample == nullptr)
                return false;

            sample->setAttribute ("location", "file://" + files[t - 1].getFullPathName());
            sample->setAttribute ("start", 0.0);
            sample->setAttribute ("end", 10.0);
            sample->setAttribute ("sourceLoopStart", 0.0);
            sample->setAttribute ("sourceLoopEnd", (double) hostedMemoryLoopBeyond);
        }

        juce::MemoryBlock componentState;
        juce::AudioProcessor::copyXmlToBinary (*document, componentState);
        auto* component = hostState->getChildByName ("IComponent");
        component->deleteAllTextElements();
        component->addTextElement (componentState.toBase64Encoding());
        state.reset();
        juce::AudioProcessor::copyXmlToBinary (*hostState, state);
        instance.setStateInformation (state.getData(), (int) state.getSize());
        return true;
    }

    /** Whether every track's loop region was cut to its loaded sample. */
    bool hostedMemoryLoaded (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        auto hostState = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        auto document = hostState != nullptr ? hostedMemoryDocument (*hostState) : nullptr;

        if (document == nullptr)
            return false;

        for (int t = 1; t <= hostedMemoryTracks; ++t)
        {
            auto* sample = hostedMemorySampleNode (*document, t);

            if (sample == nullptr || sample->getDoubleAttribute ("sourceLoopEnd") >= hostedMemoryLoopBeyond - 1.0)
                return false;
        }

        return true;
    }

    /** Sixteen instances of the built bundle, loaded through JUCE's VST3
        hosting and prepared at 48 kHz; each is given the same four 10 s
        stereo files through its state (each decodes its own four samples)
        and plays for two seconds, started by its play key. Reports the
        resident set of the whole process and what the instances added. */
    void hostedInstanceMemory (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::TemporaryFile folderHolder;
        const auto folder = folderHolder.getFile();
        folder.createDirectory();

        juce::Array<juce::File> files;

        for (int t = 1; t <= hostedMemoryTracks; ++t)
            files.add (bench_support::writeStereoSample (folder, t, hostedMemoryRate));

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, juce::File (DRAVOLUNE_VST3_BUNDLE).getFullPathName());

        if (types.isEmpty())
        {
            state.SkipWithError ("the bundle did not load");
            return;
        }

        for (auto _ : state)
        {
            const auto before = bench_support::residentBytes();
            std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
            std::vector<juce::AudioBuffer<float>> buffers;

            for (int i = 0; i < hostedMemoryInstances; ++i)
            {
                juce::String error;
                auto instance = format.createInstanceFromDescription (*types[0], hostedMemoryRate, hostedMemoryBlock, error);

                if (instance == nullptr)
                    break;

                instance->prepareToPlay (hostedMemoryRate, hostedMemoryBlock);
                buffers.emplace_back (juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()), hostedMemoryBlock);

                if (!hostedMemoryLoad (*instance, files))
                    break;

                instances.push_back (std::move (instance));
            }

            if ((int) instances.size() != hostedMemoryInstances)
            {
                state.SkipWithError ("an instance did not load");
                break;
            }

            const auto loaded = [&]
            {
                for (auto& p : instances)
                    if (!hostedMemoryLoaded (*p))
                        return false;

                return true;
            };

            if (!testing_support::pumpUntil (loaded, 120000))
            {
                state.SkipWithError ("the samples did not load");
                break;
            }

            // Two seconds of every instance playing, the play key held from
            // the first block, the message thread between blocks as a host
            // gives it time. The host hands back the plug-in's MIDI output in
            // the buffer it passed in, so each block gets a buffer of its own.
            std::vector<float> loudest (instances.size(), 0.0f);
            const int blocks = (int) (hostedMemoryRate * 2.0) / hostedMemoryBlock;

            for (int b = 0; b < blocks; b += 16)
            {
                for (size_t i = 0; i < instances.size(); ++i)
                {
                    for (int k = 0; k < 16; ++k)
                    {
                        juce::MidiBuffer midi;

                        if (b + k == 0)
                            midi.addEvent (juce::MidiMessage::noteOn (1, hostedMemoryPlayNote, (juce::uint8) 100), 0);

                        buffers[i].clear();
                        instances[i]->processBlock (buffers[i], midi);
                        loudest[i] = juce::jmax (loudest[i], buffers[i].getMagnitude (0, hostedMemoryBlock));
                    }
                }

                testing_support::runMessageLoop (0);
            }

            for (auto level : loudest)
                if (level < 0.01f)
                    state.SkipWithError ("an instance does not play");

            testing_support::runMessageLoop (50);
            bench_support::reportResident (state, before, hostedMemoryInstances);

            for (auto& p : instances)
                p->releaseResources();
        }

        folder.deleteRecursively();
    }
} // namespace

BENCHMARK (hostedInstanceMemory)->Iterations (1)->Unit (benchmark::kMillisecond);
