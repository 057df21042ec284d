/*
 * Audio-level tests of the processor, built on ProcessorFixture's processor, MIDI buffer, host
 * buffer and render helper. Most tests write a 441 Hz sine WAV, load it onto a track, start it
 * with a note, discard a settling stretch and then capture channel pairs to measure frequency or
 * RMS. Parameters and bus layouts set between captures check pitch from the key, output routing
 * and muting, record input bus and mode selection, disabled and re-enabled buses, the reverb
 * switch, fallback tempo, pack samples and summing on a shared bus. After any layout change, the
 * tests prepare the processor again and resize the host buffer.
 */
#include "common/DataFolders.h"
#include "library/DravoPackWriter.h"
#include "library/PackScramble.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    using testing_support::measureFrequency;

    // Unlike writeSineWav, sample rate comes before seconds. Every call writes sine.wav in the
    // folder, replacing the previous one.
    juce::File writeSine (const juce::File& folder, double frequency, double sampleRate, double seconds)
    {
        return testing_support::writeSineWav (folder.getChildFile ("sine.wav"), frequency, seconds, sampleRate);
    }

    struct ProcessorAudio : ProcessorFixture
    {
        juce::TemporaryFile tempFolder;

        void SetUp() override
        {
            ProcessorFixture::SetUp();
            tempFolder.getFile().createDirectory();

            // A dry sound: no tape modulation, noise or sends.
            for (const char* id : {"wobble", "wow", "flutter", "drift", "noise_level", "dropouts"})
                setParameter (id, 0.0f);
            setParameter ("tape_lag", 0.0f);
            setParameter ("tape_type", 0.0f);
        }

        void TearDown() override { tempFolder.getFile().deleteRecursively(); }

        void loadOnTrack (int track, const juce::File& file)
        {
            processor.getTrack (track).setResetClipOnLoad (true);
            processor.getClipData (track).setLocation ({SampleLocation::file, {}, file.getFullPathName()}, ClipData::Undo::no);

            // Polls up to 1000 rounds of 10 ms of messages plus a 32-sample block, until the track
            // has finished loading and reports a positive length. It does not assert; callers
            // check the length.
            for (int i = 0; i < 1000 && (processor.getTrack (track).isLoading() || processor.getTrack (track).getSampleLengthInSeconds() <= 0.0f); ++i)
            {
                testing_support::runMessageLoop (10);
                render (32); // the swap happens at the start of the track's next block
            }
        }

        /** Renders seconds of audio and returns a copy of the given host channels. */
        juce::AudioBuffer<float> capture (double seconds, int firstChannel)
        {
            // Whole blocks only: at 48000 Hz with 512-sample blocks, 0.5 s gives 46 blocks, which
            // is 23552 samples.
            const int blocks = (int) (seconds * sampleRate / hostBlock);
            juce::AudioBuffer<float> out (2, blocks * hostBlock);

            for (int b = 0; b < blocks; ++b)
            {
                render();
                // Copies the channel pair starting at firstChannel, for example 0 for the main mix
                // or 2 for track 1's own output.
                out.copyFrom (0, b * hostBlock, buffer, firstChannel, 0, hostBlock);
                out.copyFrom (1, b * hostBlock, buffer, firstChannel + 1, 0, hostBlock);
            }

            return out;
        }
    };
} // namespace

TEST_F (ProcessorAudio, ASampleOnTrackOnePlaysAtItsPitchThroughMainAndTrackOutputs)
{
    loadOnTrack (1, writeSine (tempFolder.getFile(), 441.0, sampleRate, 8.0));
    ASSERT_GT (processor.getTrack (1).getSampleLengthInSeconds(), 7.9f);

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    render();
    // The first half second is discarded so the note's start is not measured.
    capture (0.5, 0);

    const auto main = capture (1.0, 0);
    const auto trackOut = capture (1.0, 2);

    // A 0.3 % tolerance, which is 441 ± 1.323 Hz.
    EXPECT_NEAR (measureFrequency (main.getReadPointer (0), main.getNumSamples(), sampleRate), 441.0, 441.0 * 0.003);
    EXPECT_GT (main.getRMSLevel (0, 0, main.getNumSamples()), 0.05f);
    EXPECT_NEAR (measureFrequency (trackOut.getReadPointer (1), trackOut.getNumSamples(), sampleRate), 441.0, 441.0 * 0.003);

    // An octave up from key 72.
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    // Key 72 is twelve semitones above 60, so the same sine should play at 882 Hz.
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
    // Default routing: channels 0–1 carry the main mix and channels 2–3 carry track 1's own
    // output.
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
    // Mode 0 switches an output off.
    EXPECT_LT (rms (0), 1.0e-6f);
}

TEST_F (ProcessorAudio, ArmedTrackHearsItsRecordInputFromTheChosenBus)
{
    auto layout = processor.getBusesLayout();
    // Input bus index 2 is the host input bus that rec_input value 3 selects. After a layout
    // change, the processor is prepared again and the buffer is resized to the new channel count.
    layout.inputBuses.getReference (2) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (sampleRate, hostBlock);
    buffer.setSize (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), hostBlock);

    setParameter ("rec_input_1", 3.0f);      // host input bus 3
    setParameter ("rec_input_mode_1", 2.0f); // mono right
    setParameter ("rec_enabled_1", 1.0f);
    processor.getTransport().setMonitoringInput (true);

    // The channel of input bus 2's right side within the shared input/output buffer.
    const int inputRight = processor.getChannelIndexInProcessBlockBuffer (true, 2, 1);

    float peak = 0.0f;
    for (int b = 0; b < 40; ++b)
    {
        buffer.clear();
        for (int i = 0; i < hostBlock; ++i)
            buffer.setSample (inputRight, i, 0.25f * (float) std::sin (0.05 * (b * hostBlock + i)));
        processor.processBlock (buffer, midi);
        // The first 21 blocks are skipped so only settled output counts toward the peak.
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
    // Every output bus except index 0 is disabled, leaving two channels.
    for (int bus = 1; bus < layout.outputBuses.size(); ++bus)
        layout.outputBuses.getReference (bus) = juce::AudioChannelSet::disabled();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (sampleRate, hostBlock);
    buffer.setSize (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), hostBlock);
    ASSERT_EQ (buffer.getNumChannels(), 2);

    setParameter ("output_bus_2", 6.0f);
    setParameter ("output_mode_2", 1.0f);
    // Parameter value 6 names bus index 5.
    EXPECT_FALSE (processor.isOutputBusActive (5));

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    render();
    capture (0.25, 0);
    // Recomputes the capture length, which equals the captured buffer's sample count.
    const float mainOnly = capture (0.25, 0).getRMSLevel (0, 0, (int) (0.25 * sampleRate / hostBlock) * hostBlock);
    EXPECT_GT (mainOnly, 0.01f); // the main mix still holds the track

    layout.outputBuses.getReference (5) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (sampleRate, hostBlock);
    buffer.setSize (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), hostBlock);
    EXPECT_TRUE (processor.isOutputBusActive (5));

    // Looked up after the layout change, since enabling the bus gives it channels in the buffer.
    const int delayOutLeft = processor.getChannelIndexInProcessBlockBuffer (false, 5, 0);
    // Discarded while the output settles after re-preparing.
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

    // Bus index 6 carries the reverb return.
    const int reverbOutLeft = processor.getChannelIndexInProcessBlockBuffer (false, 6, 0);
    capture (0.5, reverbOutLeft);
    const auto on = capture (0.25, reverbOutLeft);
    EXPECT_GT (on.getRMSLevel (0, 0, on.getNumSamples()), 0.01f);

    setParameter ("reverb_on", 0.0f);
    capture (0.2, reverbOutLeft); // the return ramps down over 0.1 s, then the reverb resets once
    const auto off = capture (0.25, reverbOutLeft);
    // Exact zero: after the fade and reset, nothing at all reaches the bus.
    EXPECT_EQ (off.getMagnitude (0, off.getNumSamples()), 0.0f);
}

namespace
{
    struct FixedPlayHead : juce::AudioPlayHead
    {
        // An empty value means the host reports no tempo.
        juce::Optional<double> bpm;

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            info.setIsPlaying (false);
            return info;
        }
    };
} // namespace

TEST_F (ProcessorAudio, UnusableHostTemposCountAs120)
{
    FixedPlayHead playHead;
    processor.setPlayHead (&playHead);

    struct Case
    {
        juce::Optional<double> bpm;
        float tempo;
    };
    // Only 90 is used as given; a missing, zero, negative, NaN or infinite tempo reads as 120.
    const Case cases[] = {
        {90.0, 90.0f},
        {{}, 120.0f},
        {0.0, 120.0f},
        {-60.0, 120.0f},
        {std::numeric_limits<double>::quiet_NaN(), 120.0f},
        {std::numeric_limits<double>::infinity(), 120.0f},
    };

    // Delay sync is on so the tempo is in use while each case's output is checked for non-finite
    // samples.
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

    // Cleared before playHead, a local, goes out of scope.
    processor.setPlayHead (nullptr);
}

TEST_F (ProcessorAudio, AScrambledPackSamplePlaysTheOriginalAudio)
{
    // A pack made by the pack writer, in the shared data folder.
    juce::MemoryBlock wavBytes;
    ASSERT_TRUE (writeSine (tempFolder.getFile(), 441.0, sampleRate, 8.0).loadFileAsData (wavBytes));

    // The writer scrambles the pack's data with PackScramble::apply; the frequency check below
    // passes only if playback yields the original sine.
    DravoPackWriter writer (2, [] (void* data, size_t size)
                            { PackScramble::apply (data, size); });
    writer.addManifest ({"Test Tones", "1.0.0", "Halvenmoor", {}});
    writer.addSample ("Tones/Sine.wav", wavBytes);
    const auto packFolder = DataFolders::getSharedDataFolder();
    packFolder.createDirectory();
    // Placed in the shared data folder, where the registry scan below finds it.
    const auto packFile = packFolder.getChildFile ("Test Tones.dravopack");
    ASSERT_TRUE (writer.writeTo (packFile).wasOk());

    auto& registry = *processor.getPackRegistry();
    registry.requestScan();
    // Polls for up to 500 × 10 ms for the scan to finish and list the pack.
    for (int i = 0; i < 500 && (registry.isScanning() || registry.getPack ("Test Tones") == nullptr); ++i)
        testing_support::runMessageLoop (10);
    ASSERT_NE (registry.getPack ("Test Tones"), nullptr);

    processor.getTrack (1).setResetClipOnLoad (true);
    // The sample added as "Tones/Sine.wav" is addressed within the pack as "Samples/Tones/Sine".
    processor.getClipData (1).setLocation ({SampleLocation::pack, "Test Tones", "Samples/Tones/Sine"}, ClipData::Undo::no);
    for (int i = 0; i < 1000 && processor.getTrack (1).getSampleLengthInSeconds() <= 0.0f; ++i)
    {
        testing_support::runMessageLoop (10);
        render (32);
    }
    ASSERT_GT (processor.getTrack (1).getSampleLengthInSeconds(), 7.9f);

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    render();
    capture (0.5, 0);
    const auto main = capture (1.0, 0);
    EXPECT_NEAR (measureFrequency (main.getReadPointer (0), main.getNumSamples(), sampleRate), 441.0, 441.0 * 0.003);

    packFile.deleteFile();
}

TEST_F (ProcessorAudio, TwoTrackOutputsOnOneBusAddUp)
{
    const auto sine = writeSine (tempFolder.getFile(), 441.0, sampleRate, 8.0);
    loadOnTrack (1, sine);
    loadOnTrack (2, sine);

    // Only the tracks' own outputs reach "Main Out": the main mix is switched off.
    setParameter ("output_mode_1", 0.0f);
    setParameter ("output_bus_2", 1.0f);
    setParameter ("output_mode_2", 1.0f);
    setParameter ("output_mode_3", 0.0f);

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    render();
    capture (0.5, 0);
    const auto one = capture (0.5, 0);

    // Track 2 joins track 1 on bus 1.
    setParameter ("output_bus_3", 1.0f);
    setParameter ("output_mode_3", 1.0f);
    capture (0.1, 0);
    const auto two = capture (0.5, 0);

    const float rmsOne = one.getRMSLevel (0, 0, one.getNumSamples());
    EXPECT_GT (rmsOne, 0.01f);
    // Both tracks play the same file from the same note, so the signals add in phase and the RMS
    // doubles; unrelated signals would give about 1.41.
    EXPECT_NEAR (two.getRMSLevel (0, 0, two.getNumSamples()) / rmsOne, 2.0f, 0.05f);
}

TEST_F (ProcessorAudio, RecordInputFollowsTheChosenBusAndMode)
{
    // Every input bus on; each input channel carries a tone of its own.
    auto layout = processor.getBusesLayout();
    for (auto& bus : layout.inputBuses)
        bus = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (sampleRate, hostBlock);
    buffer.setSize (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), hostBlock);

    // Each input channel gets its own frequency: bus 1 has 300 and 500 Hz, bus 2 has 700 and 900,
    // bus 3 has 1100 and 1300, and bus 4 has 1500 and 1700.
    const auto toneOf = [] (int bus, int channel)
    { return 300.0 + 400.0 * (bus - 1) + 200.0 * channel; };

    setParameter ("rec_enabled_1", 1.0f);
    processor.getTransport().setMonitoringInput (true);

    const auto renderWithInputs = [&] (double seconds)
    {
        const int blocks = (int) (seconds * sampleRate / hostBlock);
        juce::AudioBuffer<float> out (2, blocks * hostBlock);

        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            // Disabled buses are skipped, since they have no channels in the buffer.
            for (int bus = 1; bus <= 4; ++bus)
                for (int ch = 0; ch < 2; ++ch)
                    if (processor.getBus (true, bus - 1)->isEnabled())
                        for (int i = 0; i < hostBlock; ++i)
                            buffer.setSample (processor.getChannelIndexInProcessBlockBuffer (true, bus - 1, ch), i,
                                              0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * toneOf (bus, ch) * (b * hostBlock + i) / sampleRate));
            processor.processBlock (buffer, midi);
            out.copyFrom (0, b * hostBlock, buffer, 0, 0, hostBlock);
            out.copyFrom (1, b * hostBlock, buffer, 1, 0, hostBlock);
        }

        return out;
    };

    for (int bus = 1; bus <= 4; ++bus)
    {
        for (int mode = 0; mode <= 2; ++mode)
        {
            setParameter ("rec_input_1", (float) bus);
            setParameter ("rec_input_mode_1", (float) mode);
            // Discarded so the change of input settles before measuring.
            renderWithInputs (0.1);
            const auto out = renderWithInputs (0.25);

            const double expectedLeft = toneOf (bus, mode == 2 ? 1 : 0);
            // Mode 0 is stereo, mode 1 puts the left input on both sides and mode 2 puts the right
            // input on both sides; for example, bus 2 in mode 2 expects 900 Hz on both channels.
            const double expectedRight = toneOf (bus, mode == 0 ? 1 : mode - 1);
            EXPECT_NEAR (measureFrequency (out.getReadPointer (0), out.getNumSamples(), sampleRate), expectedLeft, expectedLeft * 0.01)
                << "bus " << bus << " mode " << mode;
            EXPECT_NEAR (measureFrequency (out.getReadPointer (1), out.getNumSamples(), sampleRate), expectedRight, expectedRight * 0.01)
                << "bus " << bus << " mode " << mode;
        }
    }

    // A disabled input bus records silence.
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::disabled();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (sampleRate, hostBlock);
    buffer.setSize (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), hostBlock);
    setParameter ("rec_input_1", 2.0f);
    setParameter ("rec_input_mode_1", 0.0f);
    renderWithInputs (0.2);
    const auto silent = renderWithInputs (0.25);
    EXPECT_LT (silent.getMagnitude (0, silent.getNumSamples()), 1.0e-4f);
}
