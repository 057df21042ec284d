// The processor handed buffers of whatever channel count a host or a device
// gives, at the start and changing while it plays: none, one, two, three,
// with its layout's stereo main output and input bus. It renders through
// every stage (the tracks, the send effects and master, the routing) without
// writing past the buffer, and hears its input again once the buffer holds
// the bus's two channels (a bus given fewer records silence, as does a stereo
// output given fewer).

#include "support/ProcessorFixture.h"

#include <cmath>

namespace
{
    constexpr double channelCountsTone = 440.0;

    struct ProcessorChannelCounts : ProcessorFixture
    {
        void SetUp() override
        {
            ProcessorFixture::SetUp();

            for (const char* id : {"wobble", "wow", "flutter", "drift", "noise_level", "dropouts", "tape_lag", "tape_type"})
                setParameter (id, 0.0f);

            // Track 1 armed on Input Bus 1 in stereo, hearing its input; the
            // reverb and delay on, so that every stage renders.
            auto layout = processor.getBusesLayout();
            layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
            ASSERT_TRUE (processor.setBusesLayout (layout));
            processor.prepareToPlay (sampleRate, hostBlock);

            setParameter ("rec_input_1", 1.0f);
            setParameter ("rec_input_mode_1", 0.0f);
            setParameter ("rec_enabled_1", 1.0f);
            processor.getTransport().setMonitoringInput (true);
        }

        /** Renders `blocks` host blocks of `channels` channels, the tone on
            channel 0 (and silence on the others); returns the peak of
            channel 0 over the last half. */
        float renderChannels (int channels, int blocks)
        {
            juce::AudioBuffer<float> host (channels, hostBlock);
            float peak = 0.0f;

            for (int b = 0; b < blocks; ++b)
            {
                host.clear();

                if (channels > 0)
                    for (int i = 0; i < hostBlock; ++i)
                        host.setSample (0, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * channelCountsTone * (double) (played + i) / sampleRate));

                played += hostBlock;
                processor.processBlock (host, midi);

                if (channels > 0 && b >= blocks / 2)
                    peak = juce::jmax (peak, host.getMagnitude (0, 0, hostBlock));
            }

            return peak;
        }

        juce::int64 played = 0;
    };
} // namespace

TEST_F (ProcessorChannelCounts, EveryChannelCountRendersAndTwoOrMoreHearTheInput)
{
    // The counts one after another, as a device's ports come and go while it plays.
    for (const int channels : {1, 0, 2, 1, 3, 0, 1, 2})
    {
        const auto peak = renderChannels (channels, 40);

        EXPECT_TRUE (std::isfinite (peak)) << channels << " channel(s)";

        if (channels >= 2)
        {
            EXPECT_GT (peak, 0.02f) << channels << " channels: the input is not heard";
        }
    }
}
