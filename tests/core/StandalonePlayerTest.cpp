// The standalone application's player driving the real processor as an audio
// device does: the device's active channels (a device of eight inputs, two,
// one, none; a JACK client with some of its ports connected), a tone of its
// own on each input channel, a track armed and monitoring its record input,
// and what the device's outputs play. Also what the application decides
// about the device's inputs: the saved settings that ask for every channel
// again, and a fresh instrument's tracks on inputs the device gives.

#include "core/StandalonePlayer.h"
#include "core/StandaloneInputs.h"
#include "core/VornakiteAudioProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    // The one rate used to prepare the player, to make the input tones and to measure pitch in
    // playerToneShare; a mismatch there would move every tone off the pitch being measured.
    constexpr double playerRate = 48000.0;
    constexpr int playerBlock = 256;

    /** The tone device channel `channel` (0-based) carries. */
    double playerToneOf (int channel) { return 300.0 + 170.0 * channel; }

    /** The share (0 to 1) of a signal's energy at one pitch. */
    double playerToneShare (const std::vector<float>& signal, double hz)
    {
        // Correlates the signal with a cosine and a sine at hz, which gives a single DFT bin.
        // Dividing the bin's power by N times the energy and doubling it makes a pure tone at hz
        // score about 1, and two equal tones about 0.5 each. A silent signal returns 0 rather than
        // dividing by zero.
        double energy = 0.0, re = 0.0, im = 0.0;
        const auto step = juce::MathConstants<double>::twoPi * hz / playerRate;

        for (size_t i = 0; i < signal.size(); ++i)
        {
            const double s = signal[i];
            energy += s * s;
            re += s * std::cos (step * (double) i);
            im += s * std::sin (step * (double) i);
        }

        return energy > 0.0 ? 2.0 * (re * re + im * im) / ((double) signal.size() * energy) : 0.0;
    }

    // An empty signal counts as silence (0) instead of dividing by zero.
    double playerRms (const std::vector<float>& signal)
    {
        double sum = 0.0;

        for (const auto s : signal)
            sum += (double) s * s;

        return signal.empty() ? 0.0 : std::sqrt (sum / (double) signal.size());
    }

    // Builds the active-channel mask a device reports. For example {0, 1} sets bits 0 and 1, and
    // {} sets no bit, which makes a device with no channels on that side.
    juce::BigInteger playerChannels (const std::vector<int>& channels)
    {
        juce::BigInteger bits;

        for (const auto c : channels)
            bits.setBit (c);

        return bits;
    }

    // The player reads muted through the pointer it was given, so a test can flip it between runs.
    struct StandalonePlayerFixture : ::testing::Test
    {
        // The processor is declared before the player, so the player is destroyed first. TearDown
        // has already detached it by then.
        VornakiteAudioProcessor processor;
        std::atomic<bool> muted{false};
        StandalonePlayer player{&muted};
        // A running frame count across blocks and calls of run, so each input's tone keeps its
        // phase and never jumps at a block edge.
        juce::int64 played = 0;

        void SetUp() override
        {
            // A dry sound: no tape modulation, noise or sends.
            for (const char* id : {"wobble", "wow", "flutter", "drift", "noise_level", "dropouts", "tape_lag", "tape_type"})
                set (id, 0.0f);

            player.setProcessor (&processor);
        }

        void TearDown() override { player.setProcessor (nullptr); }

        // Parameters take real values here, such as a bus number or a mode, converted to 0..1
        // through the parameter's range. The ASSERT_NE ends only this helper, not the calling
        // test.
        void set (const juce::String& id, float value)
        {
            auto* p = processor.findParameter (id);
            ASSERT_NE (p, nullptr) << id;
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        }

        /** Track 1 armed on a bus and mode, hearing its input. */
        void listenTo (int bus, int mode)
        {
            // The cases read mode 0 as stereo, 1 as the bus's left channel and 2 as its right one.
            set ("rec_input_1", (float) bus);
            set ("rec_input_mode_1", (float) mode);
            set ("rec_enabled_1", 1.0f);
            processor.getTransport().setMonitoringInput (true);
        }

        /** Runs the device for `seconds`, its inputs carrying their tones, in
            device blocks of `deviceBlock`; returns what each active output
            played in the last half of it. */
        std::vector<std::vector<float>> run (const std::vector<int>& inputs, int numOutputs, double seconds,
                                             int deviceBlock = playerBlock)
        {
            // One buffer per active input, in the order of inputs. Each buffer carries the tone of
            // its device channel number, so with inputs {2, 3} the first buffer carries
            // playerToneOf (2) = 640 Hz.
            std::vector<std::vector<float>> in (inputs.size(), std::vector<float> ((size_t) deviceBlock));
            std::vector<std::vector<float>> out ((size_t) numOutputs, std::vector<float> ((size_t) deviceBlock));
            std::vector<std::vector<float>> kept ((size_t) numOutputs);
            std::vector<const float*> inPointers;
            std::vector<float*> outPointers;

            for (auto& c : in)
                inPointers.push_back (c.data());

            for (auto& c : out)
                outPointers.push_back (c.data());

            // Truncated to whole device blocks. For example 0.5 s of 256-frame blocks is 93.75, so
            // 93 blocks.
            const int blocks = (int) (seconds * playerRate / deviceBlock);

            for (int b = 0; b < blocks; ++b)
            {
                // At amplitude 0.25 a tone's RMS is about 0.177, well above the 0.02 the tests ask
                // of a heard output.
                for (size_t k = 0; k < inputs.size(); ++k)
                    for (int i = 0; i < deviceBlock; ++i)
                        in[k][(size_t) i] = 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * playerToneOf (inputs[k]) * (double) (played + i) / playerRate);

                // The outputs are filled with 1.0 before each block. An output the player leaves
                // untouched then reads as RMS 1, far above the silence thresholds.
                for (auto& c : out)
                    std::fill (c.begin(), c.end(), 1.0f); // the device's buffers hold anything

                player.process (inPointers.data(), (int) inPointers.size(), outPointers.data(), numOutputs, deviceBlock);
                played += deviceBlock;

                // Only the second half is kept, so onsets and settling are not measured. With 93
                // blocks that is blocks 46 to 92, which is 47 × 256 = 12032 frames.
                if (b >= blocks / 2)
                    for (size_t k = 0; k < out.size(); ++k)
                        kept[k].insert (kept[k].end(), out[k].begin(), out[k].end());
            }

            return kept;
        }
    };

    /** A device's active inputs, the bus and mode track 1 records, and the
        input channel each side should hear (-1: silence, the bus
        unavailable). */
    struct PlayerInputCase
    {
        const char* name;
        std::vector<int> inputs;
        // left and right are 0-based device channels whose tones that output side should carry.
        int bus, mode, left, right;
    };

    struct StandalonePlayerInputs : StandalonePlayerFixture, ::testing::WithParamInterface<PlayerInputCase>
    {
    };
} // namespace

TEST_P (StandalonePlayerInputs, EachBusHearsItsPairOfTheDevicesChannels)
{
    const auto& c = GetParam();
    player.prepare (playerChannels (c.inputs), playerChannels ({0, 1}), playerRate, playerBlock);
    listenTo (c.bus, c.mode);

    // Bus b covers device channels 2(b − 1) and 2b − 1, so it counts as given when either is
    // active. For example {1} gives only bus 1, and {2, 3} gives only bus 2.
    for (int bus = 1; bus <= 4; ++bus)
    {
        const bool given = std::any_of (c.inputs.begin(), c.inputs.end(), [bus] (int ch)
                                        { return ch / 2 == bus - 1; });
        EXPECT_EQ (processor.isInputBusActive (bus), given) << "bus " << bus;
    }

    const auto out = run (c.inputs, 2, 0.5);
    ASSERT_EQ (out.size(), 2u);

    for (int side = 0; side < 2; ++side)
    {
        const int expected = side == 0 ? c.left : c.right;

        // -1 means the bus is unavailable, so that side must be close to silent, not just quiet.
        if (expected < 0)
            EXPECT_LT (playerRms (out[(size_t) side]), 1.0e-4) << "side " << side;
        else
        {
            EXPECT_GT (playerRms (out[(size_t) side]), 0.02) << "side " << side;
            EXPECT_GT (playerToneShare (out[(size_t) side], playerToneOf (expected)), 0.9) << "side " << side << " should hear input " << expected + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Devices, StandalonePlayerInputs,
    ::testing::Values (PlayerInputCase{"EightInputsBus1", {0, 1, 2, 3, 4, 5, 6, 7}, 1, 0, 0, 1},
                       PlayerInputCase{"EightInputsBus2", {0, 1, 2, 3, 4, 5, 6, 7}, 2, 0, 2, 3},
                       PlayerInputCase{"EightInputsBus3Left", {0, 1, 2, 3, 4, 5, 6, 7}, 3, 1, 4, 4},
                       PlayerInputCase{"EightInputsBus4Right", {0, 1, 2, 3, 4, 5, 6, 7}, 4, 2, 7, 7},
                       PlayerInputCase{"SixInputsBus4", {0, 1, 2, 3, 4, 5}, 4, 0, -1, -1},
                       PlayerInputCase{"StereoBus1", {0, 1}, 1, 0, 0, 1},
                       PlayerInputCase{"StereoBus2", {0, 1}, 2, 0, -1, -1},
                       PlayerInputCase{"OneInputStereo", {0}, 1, 0, 0, 0},
                       PlayerInputCase{"OneInputLeft", {0}, 1, 1, 0, 0},
                       PlayerInputCase{"OneInputRight", {0}, 1, 2, 0, 0},
                       PlayerInputCase{"SecondPortOnly", {1}, 1, 0, 1, 1},
                       PlayerInputCase{"ThirdAndFourthPortsOnly", {2, 3}, 2, 0, 2, 3},
                       PlayerInputCase{"ThirdAndFourthPortsOnlyBus1", {2, 3}, 1, 0, -1, -1},
                       PlayerInputCase{"NoInput", {}, 1, 0, -1, -1}),
    [] (const auto& row)
    { return std::string (row.param.name); });

TEST_F (StandalonePlayerFixture, TheOutputsPlayTheMainPairOrBothSidesOnTheOneThereIs)
{
    struct Case
    {
        std::vector<int> outputs;
        // What each active output plays: 0 the left input's tone, 1 the right's, 2 both, -1 silence.
        std::vector<int> plays;
    };

    // Outputs after the first two stay silent. A lone output, whichever channel it is, carries
    // both sides mixed. With no outputs the player only runs, and nothing is checked.
    for (const auto& c : {Case{{0, 1}, {0, 1}}, Case{{0}, {2}}, Case{{1}, {2}}, Case{{0, 1, 2, 3}, {0, 1, -1, -1}}, Case{{}, {}}})
    {
        player.prepare (playerChannels ({0, 1}), playerChannels (c.outputs), playerRate, playerBlock);
        listenTo (1, 0);
        const auto out = run ({0, 1}, (int) c.outputs.size(), 0.5);

        for (size_t k = 0; k < c.plays.size(); ++k)
        {
            const auto what = c.plays[k];
            const auto where = "output " + std::to_string (k) + " of " + std::to_string (c.outputs.size());

            // A tighter bound than the input cases use, since an extra output must be fully
            // cleared of the 1.0 fill.
            if (what < 0)
                EXPECT_LT (playerRms (out[k]), 1.0e-6) << where;
            else if (what < 2)
                EXPECT_GT (playerToneShare (out[k], playerToneOf (what)), 0.9) << where;
            else
            {
                // Two equal tones each hold about half the energy, so 0.35 leaves a margin below
                // 0.5.
                EXPECT_GT (playerToneShare (out[k], playerToneOf (0)), 0.35) << where;
                EXPECT_GT (playerToneShare (out[k], playerToneOf (1)), 0.35) << where;
            }
        }
    }
}

TEST_F (StandalonePlayerFixture, LayoutChangesWhilePlayingLeaveItPlayingWhatIsLeft)
{
    listenTo (1, 0);

    // Ports connected and disconnected as it plays: each change restarts the
    // device with other active channels, in device blocks larger than
    // prepared too.
    struct Step
    {
        std::vector<int> inputs, outputs;
        int deviceBlock;
    };

    // The steps include no channels at all, device blocks larger than the prepared 256 (785 and
    // 512) and smaller (100). The last step restores stereo, so the final run can expect the first
    // pair again.
    for (const auto& step : {Step{{0, 1}, {0, 1}, playerBlock}, Step{{0}, {0, 1}, playerBlock}, Step{{0}, {0}, playerBlock},
                             Step{{}, {}, playerBlock}, Step{{1}, {1}, 3 * playerBlock + 17}, Step{{}, {0}, 100},
                             Step{{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1}, 2 * playerBlock}, Step{{0, 1}, {0, 1}, playerBlock}})
    {
        // Each change stops the device before preparing it again, the order a device restart
        // follows.
        player.audioDeviceStopped();
        player.prepare (playerChannels (step.inputs), playerChannels (step.outputs), playerRate, playerBlock);
        run (step.inputs, (int) step.outputs.size(), 0.1, step.deviceBlock);
    }

    const auto out = run ({0, 1}, 2, 0.5);
    EXPECT_GT (playerToneShare (out[0], playerToneOf (0)), 0.9);
    EXPECT_GT (playerToneShare (out[1], playerToneOf (1)), 0.9);
}

TEST_F (StandalonePlayerFixture, AMutedInputReadsAsSilence)
{
    player.prepare (playerChannels ({0, 1}), playerChannels ({0, 1}), playerRate, playerBlock);
    listenTo (1, 0);
    // The processor stays attached while muted, so silence here comes from the muted flag, not
    // from a missing processor.
    muted = true;
    auto out = run ({0, 1}, 2, 0.5);
    EXPECT_LT (playerRms (out[0]) + playerRms (out[1]), 1.0e-4);

    muted = false;
    out = run ({0, 1}, 2, 0.5);
    EXPECT_GT (playerToneShare (out[0], playerToneOf (0)), 0.9);
}

TEST_F (StandalonePlayerFixture, NoProcessorPlaysSilence)
{
    player.setProcessor (nullptr);
    player.prepare (playerChannels ({0, 1}), playerChannels ({0, 1}), playerRate, playerBlock);
    const auto out = run ({0, 1}, 2, 0.1);
    // Exactly zero, not just quiet: the outputs held 1.0 before each block, so the player must
    // clear them itself when it has no processor.
    EXPECT_EQ (playerRms (out[0]) + playerRms (out[1]), 0.0);
}

//==============================================================================
TEST (StandaloneInputChoices, SavedSettingsAskForEveryChannelAgain)
{
    juce::PropertySet settings;
    // The saved setup asks for one input channel and one output channel.
    settings.setValue ("audioSetup", juce::parseXML (R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
        audioDeviceRate="48000.0" audioDeviceBufferSize="512" audioDeviceInChans="1" audioDeviceOutChans="1"/>)")
                                         .get());

    // askForEveryChannel drops both channel attributes, returns true, and keeps the device type,
    // names and buffer size.
    EXPECT_TRUE (StandaloneInputs::askForEveryChannel (settings));
    const auto setup = settings.getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_FALSE (setup->hasAttribute ("audioDeviceInChans"));
    EXPECT_FALSE (setup->hasAttribute ("audioDeviceOutChans"));
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");
    EXPECT_EQ (setup->getStringAttribute ("audioInputDeviceName"), "system");
    EXPECT_EQ (setup->getIntAttribute ("audioDeviceBufferSize"), 512);

    // Once the attributes are gone, a second call has nothing to drop and returns false. Settings
    // without an audio setup return false too.
    EXPECT_FALSE (StandaloneInputs::askForEveryChannel (settings));

    juce::PropertySet none;
    EXPECT_FALSE (StandaloneInputs::askForEveryChannel (none));
}

TEST_F (StandalonePlayerFixture, AFreshInstrumentsTracksTakeInputsTheDeviceGives)
{
    struct Case
    {
        // Each track's expected value is encoded as bus × 10 + mode, with the bus counted from 1,
        // so 12 means bus 1 right.
        std::vector<int> inputs;
        // Each track's bus and mode after (1 stereo... as "IN 1", "IN 1L"): bus * 10 + mode.
        std::array<int, 4> expected;
    };

    // A stereo pair gives every track bus 1, alternating between left and right. Four or six
    // channels give buses 1 and 2 split into sides. {2, 3} gives bus 2 only. Eight channels or
    // none leave the defaults as they are.
    for (const auto& c : {Case{{0, 1, 2, 3, 4, 5, 6, 7}, {10, 20, 30, 40}}, Case{{0, 1}, {11, 12, 11, 12}}, Case{{0}, {11, 12, 11, 12}},
                          Case{{0, 1, 2, 3}, {11, 12, 21, 22}}, Case{{0, 1, 2, 3, 4, 5}, {11, 12, 21, 22}}, Case{{2, 3}, {21, 22, 21, 22}},
                          Case{{}, {10, 20, 30, 40}}})
    {
        // The tracks' defaults: each its own bus, in stereo.
        for (int t = 1; t <= 4; ++t)
        {
            set ("rec_input_" + juce::String (t), (float) t);
            set ("rec_input_mode_" + juce::String (t), 0.0f);
        }

        player.prepare (playerChannels (c.inputs), playerChannels ({0, 1}), playerRate, playerBlock);
        StandaloneInputs::giveEveryTrackAnInput (processor);

        for (int t = 1; t <= 4; ++t)
            EXPECT_EQ ((processor.getRecordInput (t) + 1) * 10 + processor.getRecordInputMode (t), c.expected[(size_t) t - 1])
                << "track " << t << " with " << c.inputs.size() << " inputs";

        // Choosing the inputs must not leave an undo step behind.
        EXPECT_FALSE (processor.getUndoManager().canUndo());
    }
}
