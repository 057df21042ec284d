#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    /** A stereo sine file of a few seconds in a temporary folder. */
    juce::File writeSine (const juce::File& folder, double frequency, double sampleRate, double seconds)
    {
        const auto file = folder.getChildFile ("sine.wav");
        const int frames = (int) (seconds * sampleRate);
        juce::AudioBuffer<float> audio (2, frames);

        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> out (file.createOutputStream());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), sampleRate, 2, 24, {}, 0));
        out.release();
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
        return file;
    }

    /** Frequency from rising zero crossings, with linear interpolation. */
    double measureFrequency (const float* data, int numSamples, double sampleRate)
    {
        double first = -1.0, last = -1.0;
        int crossings = 0;

        for (int i = 1; i < numSamples; ++i)
        {
            if (data[i - 1] < 0.0f && data[i] >= 0.0f)
            {
                const double t = (i - 1) + data[i - 1] / (data[i - 1] - data[i]);
                if (first < 0.0) first = t; else ++crossings;
                last = t;
            }
        }

        return crossings > 0 ? crossings * sampleRate / (last - first) : 0.0;
    }

    struct ProcessorAudio : ProcessorFixture
    {
        juce::TemporaryFile tempFolder;

        void SetUp() override
        {
            ProcessorFixture::SetUp();
            tempFolder.getFile().createDirectory();

            // A dry sound: no tape modulation, noise or sends.
            for (const char* id : { "wobble", "wow", "flutter", "drift", "noise_level", "dropouts" })
                setParameter (id, 0.0f);
            setParameter ("tape_lag", 0.0f);
            setParameter ("tape_type", 0.0f);
        }

        void TearDown() override { tempFolder.getFile().deleteRecursively(); }

        void loadOnTrack (int track, const juce::File& file)
        {
            processor.getTrack (track).setResetClipOnLoad (true);
            processor.getClipData (track).setLocation ({ SampleLocation::file, {}, file.getFullPathName() }, ClipData::Undo::no);

            for (int i = 0; i < 200 && (processor.getTrack (track).isLoading() || processor.getTrack (track).getSampleLengthInSeconds() <= 0.0f); ++i)
            {
                testing_support::runMessageLoop (10);
                render (32); // the swap happens at the start of the track's next block
            }
        }

        /** Renders seconds of audio and returns a copy of the given host channels. */
        juce::AudioBuffer<float> capture (double seconds, int firstChannel)
        {
            const int blocks = (int) (seconds * sampleRate / hostBlock);
            juce::AudioBuffer<float> out (2, blocks * hostBlock);

            for (int b = 0; b < blocks; ++b)
            {
                render();
                out.copyFrom (0, b * hostBlock, buffer, firstChannel, 0, hostBlock);
                out.copyFrom (1, b * hostBlock, buffer, firstChannel + 1, 0, hostBlock);
            }

            return out;
        }
    };
}

TEST_F (ProcessorAudio, ASampleOnTrackOnePlaysAtItsPitchThroughMainAndTrackOutputs)
{
    loadOnTrack (1, writeSine (tempFolder.getFile(), 441.0, sampleRate, 8.0));
    ASSERT_GT (processor.getTrack (1).getSampleLengthInSeconds(), 7.9f);

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    render();
    capture (0.5, 0);

    const auto main = capture (1.0, 0);
    const auto trackOut = capture (1.0, 2);

    EXPECT_NEAR (measureFrequency (main.getReadPointer (0), main.getNumSamples(), sampleRate), 441.0, 441.0 * 0.003);
    EXPECT_GT (main.getRMSLevel (0, 0, main.getNumSamples()), 0.05f);
    EXPECT_NEAR (measureFrequency (trackOut.getReadPointer (1), trackOut.getNumSamples(), sampleRate), 441.0, 441.0 * 0.003);

    // An octave up from key 72.
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 0);
    render();
    capture (0.5, 0);
    const auto octave = capture (0.5, 0);
    EXPECT_NEAR (measureFrequency (octave.getReadPointer (0), octave.getNumSamples(), sampleRate), 882.0, 882.0 * 0.003);
}

TEST_F (ProcessorAudio, RoutingMovesAndMutesLogicalOutputs)
{
    loadOnTrack (1, writeSine (tempFolder.getFile(), 441.0, sampleRate, 8.0));
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    render();
    capture (0.5, 0);

    const auto rms = [this] (int firstChannel)
    {
        const auto audio = capture (0.25, firstChannel);
        return audio.getRMSLevel (0, 0, audio.getNumSamples());
    };

    const float mainDefault = rms (0);
    const float trackDefault = rms (2);
    EXPECT_GT (mainDefault, 0.01f);
    EXPECT_GT (trackDefault, 0.01f);

    // Track 1 in mono on the left of "Delay Out" (bus 6).
    setParameter ("output_bus_2", 6.0f);
    setParameter ("output_mode_2", 2.0f);
    EXPECT_LT (rms (2), 1.0e-6f);
    EXPECT_GT (rms (10), 0.01f);
    {
        const auto audio = capture (0.25, 10);
        EXPECT_LT (audio.getRMSLevel (1, 0, audio.getNumSamples()), 1.0e-6f); // the right channel stays silent
    }

    // The main mix switched off is heard nowhere.
    setParameter ("output_mode_1", 0.0f);
    EXPECT_LT (rms (0), 1.0e-6f);
}

TEST_F (ProcessorAudio, ArmedTrackHearsItsRecordInputFromTheChosenBus)
{
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (2) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (sampleRate, hostBlock);
    buffer.setSize (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), hostBlock);

    setParameter ("rec_input_1", 3.0f);     // host input bus 3
    setParameter ("rec_input_mode_1", 2.0f); // mono right
    setParameter ("rec_enabled_1", 1.0f);
    processor.getTransport().setMonitoringInput (true);

    const int inputRight = processor.getChannelIndexInProcessBlockBuffer (true, 2, 1);

    float peak = 0.0f;
    for (int b = 0; b < 40; ++b)
    {
        buffer.clear();
        for (int i = 0; i < hostBlock; ++i)
            buffer.setSample (inputRight, i, 0.25f * (float) std::sin (0.05 * (b * hostBlock + i)));
        processor.processBlock (buffer, midi);
        if (b > 20)
            peak = juce::jmax (peak, buffer.getMagnitude (0, 0, hostBlock));
    }

    EXPECT_GT (peak, 0.01f);
}

TEST_F (ProcessorAudio, OutputOnADisabledBusIsSilentUntilTheBusIsEnabled)
{
    loadOnTrack (1, writeSine (tempFolder.getFile(), 441.0, sampleRate, 8.0));

    // Only "Main Out" is on; track 1 goes to "Delay Out" (bus index 5).
    auto layout = processor.getBusesLayout();
    for (int bus = 1; bus < layout.outputBuses.size(); ++bus)
        layout.outputBuses.getReference (bus) = juce::AudioChannelSet::disabled();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (sampleRate, hostBlock);
    buffer.setSize (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), hostBlock);
    ASSERT_EQ (buffer.getNumChannels(), 2);

    setParameter ("output_bus_2", 6.0f);
    setParameter ("output_mode_2", 1.0f);
    EXPECT_FALSE (processor.isOutputBusActive (5));

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    render();
    capture (0.25, 0);
    const float mainOnly = capture (0.25, 0).getRMSLevel (0, 0, (int) (0.25 * sampleRate / hostBlock) * hostBlock);
    EXPECT_GT (mainOnly, 0.01f); // the main mix still holds the track

    layout.outputBuses.getReference (5) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (sampleRate, hostBlock);
    buffer.setSize (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), hostBlock);
    EXPECT_TRUE (processor.isOutputBusActive (5));

    const int delayOutLeft = processor.getChannelIndexInProcessBlockBuffer (false, 5, 0);
    capture (0.1, delayOutLeft);
    const auto delayOut = capture (0.25, delayOutLeft);
    EXPECT_GT (delayOut.getRMSLevel (0, 0, delayOut.getNumSamples()), 0.01f);
}

TEST_F (ProcessorAudio, SwitchingTheReverbOffFadesItsReturnAndSilencesItsBus)
{
    loadOnTrack (1, writeSine (tempFolder.getFile(), 441.0, sampleRate, 8.0));
    setParameter ("reverb_amount_1", 1.0f);

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    render();

    const int reverbOutLeft = processor.getChannelIndexInProcessBlockBuffer (false, 6, 0);
    capture (0.5, reverbOutLeft);
    const auto on = capture (0.25, reverbOutLeft);
    EXPECT_GT (on.getRMSLevel (0, 0, on.getNumSamples()), 0.01f);

    setParameter ("reverb_on", 0.0f);
    capture (0.2, reverbOutLeft); // the return ramps down over 0.1 s, then the reverb resets once
    const auto off = capture (0.25, reverbOutLeft);
    EXPECT_EQ (off.getMagnitude (0, off.getNumSamples()), 0.0f);
}

namespace
{
    struct FixedPlayHead : juce::AudioPlayHead
    {
        juce::Optional<double> bpm;

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            info.setIsPlaying (false);
            return info;
        }
    };
}

TEST_F (ProcessorAudio, UnusableHostTemposCountAs120)
{
    FixedPlayHead playHead;
    processor.setPlayHead (&playHead);

    struct Case { juce::Optional<double> bpm; float tempo; };
    const Case cases[] = {
        { 90.0, 90.0f }, { {}, 120.0f }, { 0.0, 120.0f }, { -60.0, 120.0f },
        { std::numeric_limits<double>::quiet_NaN(), 120.0f }, { std::numeric_limits<double>::infinity(), 120.0f },
    };

    setParameter ("delay_sync", 1.0f);
    for (const auto& c : cases)
    {
        playHead.bpm = c.bpm;
        render (64);
        EXPECT_EQ (processor.getTempo(), c.tempo);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < 64; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }

    processor.setPlayHead (nullptr);
}
