// One host block of 512 at 48 kHz through each plug-in format, the same patch
// in both: the built Dravolune.vst3 in JUCE's VST3 hosting and the built
// Dravolune.lv2 in the tests' lilv host (tests/lv2/LV2Host.h). Four tracks play
// four 10 s stereo samples (started by the play key) while the host moves four
// parameters in every block (each track's level), as automation does. The
// time per iteration is one block with its parameter changes; the LV2's should
// stay within 10 % of the VST3's.
//
//     scripts/bench.sh --benchmark_filter=formatBlock

#include "BenchSamples.h"
#include "lv2/LV2Host.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
    // Block size and rate are the same for both hosts and for the samples written.
    constexpr int formatBlockSize = 512;
    constexpr double formatBlockRate = 48000.0;
    constexpr int formatBlockPlayKey = 38; // the transport's play key
    constexpr int formatBlockTracks = 4;

    /** The plug-in's own state document with each track playing its file, 10 s from the tape's start. */
    void formatBlockPlaceSamples (juce::XmlElement& document, const juce::Array<juce::File>& files)
    {
        // A missing Tracks, track or Sample node is skipped without notice, and that track keeps
        // what it had.
        if (auto* tracks = document.getChildByName ("Tracks"))
        {
            for (int t = 1; t <= files.size(); ++t)
            {
                if (auto* node = tracks->getChildByAttribute ("number", juce::String (t)))
                {
                    if (auto* sample = node->getChildByName ("Sample"))
                    {
                        // The location is a file URI built from the absolute path.
                        sample->setAttribute ("location", "file://" + files[t - 1].getFullPathName());
                        // Clip and loop both span 0 to 10 s, the whole written sample.
                        sample->setAttribute ("start", 0.0);
                        sample->setAttribute ("end", 10.0);
                        sample->setAttribute ("sourceLoopStart", 0.0);
                        sample->setAttribute ("sourceLoopEnd", 10.0);
                    }
                }
            }
        }
    }

    juce::Array<juce::File> formatBlockSamples (const juce::File& folder)
    {
        juce::Array<juce::File> files;

        // The files are named by track and rate, so the second benchmark reuses what the first one
        // wrote in its own folder.
        for (int t = 1; t <= formatBlockTracks; ++t)
            files.add (bench_support::writeStereoSample (folder, t, formatBlockRate));

        return files;
    }

    /** The automation of a block: each track's level along a slow wave. */
    float formatBlockLevel (int block, int track)
    {
        // The level runs from 0.2 to 0.8 around 0.5: block 0, track 0 gives 0.5. At 0.05 radian
        // per block, one cycle takes about 126 blocks, roughly 1.3 s at 512 frames and 48 kHz, and
        // the track number offsets each track's phase.
        return 0.5f + 0.3f * std::sin (0.05f * (float) block + (float) track);
    }

    void formatBlockVst3 (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::TemporaryFile folderHolder;
        folderHolder.getFile().createDirectory();
        const auto files = formatBlockSamples (folderHolder.getFile());

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, juce::File (DRAVOLUNE_VST3_BUNDLE).getFullPathName());
        juce::String error;
        // Only the first type found in the bundle is used.
        auto instance = types.isEmpty() ? nullptr : format.createInstanceFromDescription (*types[0], formatBlockRate, formatBlockSize, error);

        if (instance == nullptr)
        {
            state.SkipWithError ("the VST3 bundle did not load");
            return;
        }

        // The host's copy of the state wraps the plug-in's own in base64 under "IComponent".
        juce::MemoryBlock hostBytes;
        // The state is unwrapped from the host's XML, the plug-in's document is edited, then both
        // are wrapped again in the same order.
        instance->getStateInformation (hostBytes);
        auto hostState = juce::AudioProcessor::getXmlFromBinary (hostBytes.getData(), (int) hostBytes.getSize());
        auto* component = hostState != nullptr ? hostState->getChildByName ("IComponent") : nullptr;
        juce::MemoryBlock own;

        if (component == nullptr || !own.fromBase64Encoding (component->getAllSubText()))
        {
            state.SkipWithError ("no state");
            return;
        }

        auto document = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
        formatBlockPlaceSamples (*document, files);
        // own is emptied so that only the edited document is encoded.
        own.reset();
        juce::AudioProcessor::copyXmlToBinary (*document, own);
        component->deleteAllTextElements();
        component->addTextElement (own.toBase64Encoding());
        hostBytes.reset();
        juce::AudioProcessor::copyXmlToBinary (*hostState, hostBytes);
        instance->setStateInformation (hostBytes.getData(), (int) hostBytes.getSize());
        // The state is set before prepareToPlay, as a host restoring a session does.
        instance->prepareToPlay (formatBlockRate, formatBlockSize);

        std::array<juce::AudioProcessorParameter*, formatBlockTracks> levels{};

        // Parameters are found by display name, cut to 64 characters; each level that matches
        // fills the slot of its track.
        for (auto* p : instance->getParameters())
            for (int t = 1; t <= formatBlockTracks; ++t)
                if (p->getName (64) == "Channel " + juce::String (t) + " Level")
                    levels[(size_t) t - 1] = p;

        // Any slot still null means a level was not found, so nothing is timed.
        if (std::find (levels.begin(), levels.end(), nullptr) != levels.end())
        {
            state.SkipWithError ("a track's level is missing");
            return;
        }

        juce::AudioBuffer<float> buffer (juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()), formatBlockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (256);

        // Until the four samples sound (loaded on the plug-in's threads).
        midi.addEvent (juce::MidiMessage::noteOn (1, formatBlockPlayKey, (juce::uint8) 100), 0);
        // Warm-up gives up after 30 s of wall time.
        const auto end = juce::Time::getMillisecondCounter() + 30000;
        int block = 0;

        for (;; ++block)
        {
            buffer.clear();
            instance->processBlock (buffer, midi);
            // The note is in the first block only; after that the buffer stays empty.
            midi.clear();

            // The first 51 blocks never end the warm-up; after that, a left-channel peak above
            // 0.05 does.
            if (block > 50 && buffer.getMagnitude (0, 0, formatBlockSize) > 0.05f)
                break;

            if (juce::Time::getMillisecondCounter() > end)
            {
                state.SkipWithError ("the samples did not sound");
                return;
            }

            // The message thread gets time between blocks, as a host gives it.
            testing_support::runMessageLoop (1);
        }

        for (auto _ : state)
        {
            // block keeps counting on from the warm-up, so the level wave does not restart.
            ++block;

            // The four parameter changes fall inside the timed loop, so each iteration costs one
            // block plus its automation.
            for (int t = 0; t < formatBlockTracks; ++t)
                levels[(size_t) t]->setValueNotifyingHost (formatBlockLevel (block, t));

            buffer.clear();
            instance->processBlock (buffer, midi);
            // Reading one output sample keeps the block's work from being optimised away.
            benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
        }

        instance->releaseResources();
    }

    void formatBlockLv2 (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::TemporaryFile folderHolder;
        folderHolder.getFile().createDirectory();
        const auto files = formatBlockSamples (folderHolder.getFile());

        // The world is given the bundle's parent directory, the folder that holds the built
        // bundle.
        lv2_host::World world (juce::File (DRAVOLUNE_LV2_BUNDLE).getParentDirectory().getFullPathName().toStdString());
        lv2_host::Instance instance (world, formatBlockRate, formatBlockSize);

        if (!instance.isValid())
        {
            state.SkipWithError ("the LV2 bundle did not load");
            return;
        }

        juce::MemoryBlock own;
        // The LV2 state carries the same document as base64, so one editing path serves both
        // formats.
        own.fromBase64Encoding (instance.savePluginState());
        auto document = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());

        if (document == nullptr)
        {
            state.SkipWithError ("no state");
            return;
        }

        formatBlockPlaceSamples (*document, files);
        own.reset();
        juce::AudioProcessor::copyXmlToBinary (*document, own);
        instance.restorePluginState (own.toBase64Encoding().toStdString());

        std::array<LV2_URID, formatBlockTracks> levels{};

        for (int t = 1; t <= formatBlockTracks; ++t)
            levels[(size_t) t - 1] = instance.parameterUrid ("level_" + std::to_string (t));

        // The first port listed by audioPorts (false) is the one read for the peak check and
        // DoNotOptimize.
        const auto mainLeft = instance.audioPorts (false).at (0);
        // 0x90 is a note-on on MIDI channel 1, sent with velocity 100.
        instance.midi (0, 0x90, formatBlockPlayKey, 100);
        const auto end = juce::Time::getMillisecondCounter() + 30000;
        int block = 0;

        for (;; ++block)
        {
            instance.run (formatBlockSize);
            float peak = 0.0f;

            // The peak is the largest absolute sample of that port over the block.
            for (int i = 0; i < formatBlockSize; ++i)
                peak = std::max (peak, std::abs (instance.output (mainLeft)[i]));

            if (block > 50 && peak > 0.05f)
                break;

            if (juce::Time::getMillisecondCounter() > end)
            {
                state.SkipWithError ("the samples did not sound");
                return;
            }

            testing_support::runMessageLoop (1);
        }

        for (auto _ : state)
        {
            ++block;

            for (int t = 0; t < formatBlockTracks; ++t)
                instance.setParameter (0, levels[(size_t) t], formatBlockLevel (block, t));

            instance.run (formatBlockSize);
            benchmark::DoNotOptimize (instance.output (mainLeft)[0]);
        }
    }
} // namespace

// Both are named under "formatBlock/" so one filter runs both; at least 3 s of timing each
// steadies the per-block figure.
BENCHMARK (formatBlockVst3)->Name ("formatBlock/vst3")->Unit (benchmark::kMicrosecond)->MinTime (3.0);
BENCHMARK (formatBlockLv2)->Name ("formatBlock/lv2")->Unit (benchmark::kMicrosecond)->MinTime (3.0);
