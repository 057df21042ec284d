#include "core/VornakiteAudioProcessor.h"
#include "support/MessageLoop.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int hostBlock = 512;

    juce::File writeStereoSample (const juce::File& folder, int index)
    {
        const auto file = folder.getChildFile ("bench" + juce::String (index) + ".wav");
        const int frames = (int) (sampleRate * 20.0);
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

    void run (benchmark::State& state, VornakiteAudioProcessor& processor)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (processor.getTotalNumInputChannels(),
                                                     processor.getTotalNumOutputChannels()),
                                         hostBlock);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        processor.processBlock (buffer, midi);
        midi.clear();

        for (auto _ : state)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        const double audioSeconds = (double) state.iterations() * hostBlock / sampleRate;
        state.counters["realtime_factor"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    }

    /** The processor alone: the block loop, transport, effects and routing. */
    void processBlockIdle (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        VornakiteAudioProcessor processor;
        processor.prepareToPlay (sampleRate, hostBlock);
        run (state, processor);
        processor.releaseResources();
    }

    /** Four tracks playing stereo samples with wobble, noise and dropouts on,
        sends to the delay and the reverb. "realtime_factor" tells how many
        times faster than real time one core renders the whole plug-in. */
    void processBlockFourTracks (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::TemporaryFile folderHolder;
        const auto folder = folderHolder.getFile();
        folder.createDirectory();

        {
            VornakiteAudioProcessor processor;
            processor.prepareToPlay (sampleRate, hostBlock);

            for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>>{
                     {"wobble", 1.0f}, {"wow", 1.0f}, {"flutter", 1.0f}, {"drift", 1.0f}, {"noise_level", 1.0f}, {"dropouts", 1.0f}})
                setParameter (processor, id, value);

            for (int t = 1; t <= 4; ++t)
            {
                setParameter (processor, "reverb_amount_" + juce::String (t), 0.6f);
                setParameter (processor, "delay_amount_" + juce::String (t), 0.6f);
                processor.getTrack (t).setResetClipOnLoad (true);
                processor.getClipData (t).setLocation ({SampleLocation::file, {}, writeStereoSample (folder, t).getFullPathName()},
                                                       ClipData::Undo::no);
            }

            juce::AudioBuffer<float> buffer (juce::jmax (processor.getTotalNumInputChannels(),
                                                         processor.getTotalNumOutputChannels()),
                                             32);
            juce::MidiBuffer none;

            for (int i = 0; i < 2000; ++i)
            {
                bool allLoaded = true;
                for (int t = 1; t <= 4; ++t)
                    allLoaded = allLoaded && processor.getTrack (t).getSampleLengthInSeconds() > 0.0f;
                if (allLoaded)
                    break;

                testing_support::runMessageLoop (2);
                processor.processBlock (buffer, none);
            }

            run (state, processor);
            processor.releaseResources();
        }

        folder.deleteRecursively();
    }
} // namespace

BENCHMARK (processBlockIdle)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockFourTracks)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
