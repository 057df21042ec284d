// A take recorded from an input bus the host does not give holds only
// silence: it lands on its track like any take, and the musician is told
// once, as it lands, naming the track, the take and the bus. A take that
// heard an input the host gives, for all or part of its length, is not told.

#include "RecordingFixture.h"

#include "core/RecordingFailureReport.h"

#include <vector>

using namespace recordingTests;

namespace
{
    /** A track 2 armed with track 1 while the host gives only Input Bus 1. */
    struct SilentInputCase
    {
        const char* name;
        float busAtStart; // track 2's record input as the take starts
        float busMidTake; // and from the middle of the take on
        bool toldSilent;  // whether track 2's take is told as silence
    };

    struct RecordingSilentInput : RecordingFixture, testing::WithParamInterface<SilentInputCase>
    {
        void SetUp() override
        {
            RecordingFixture::SetUp();

            // The host gives Input Bus 1 only.
            auto layout = processor.getBusesLayout();
            layout.inputBuses.getReference (1) = juce::AudioChannelSet::disabled();
            ASSERT_TRUE (processor.setBusesLayout (layout));
            processor.prepareToPlay (sampleRate, hostBlock);
            buffer.setSize (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), hostBlock);
            fedBuses = 1;
            ASSERT_FALSE (processor.isInputBusActive (2));
        }

        /** The news of silent takes among what the processor keeps for the editors. */
        std::vector<RecordingLedger::Failure> takeSilentNews()
        {
            std::vector<RecordingLedger::Failure> silent;

            for (const auto& told : processor.takeRecordingFailures())
                if (told.silentInputBus > 0)
                    silent.push_back (told);

            return silent;
        }
    };
} // namespace

TEST_P (RecordingSilentInput, ATakeOfOnlyAnUnavailableInputIsToldOnceAsItLands)
{
    const auto& c = GetParam();
    setParameter ("rec_input_2", c.busAtStart);

    ASSERT_NO_FATAL_FAILURE (startRecording ({1, 2}));
    renderSeconds (0.5);
    setParameter ("rec_input_2", c.busMidTake);
    renderSeconds (0.5);
    ASSERT_NO_FATAL_FAILURE (stopRecordingAndWait ({1, 2}));

    // Both takes landed as takes do, the silent one too.
    for (int t = 1; t <= 2; ++t)
    {
        EXPECT_EQ (events[t - 1].finished, 1) << t;
        EXPECT_TRUE (takeFileOf (t).existsAsFile()) << t;
        EXPECT_GT (processor.getTrack (t).getSampleLengthInSeconds(), 0.5f) << t;
    }

    const auto silent = takeSilentNews();

    if (!c.toldSilent)
    {
        EXPECT_TRUE (silent.empty()) << RecordingFailureReport::describe (silent.front());
        return;
    }

    ASSERT_EQ (silent.size(), 1u);
    EXPECT_EQ (silent.front().track, 2);
    EXPECT_EQ (silent.front().silentInputBus, 2);

    const auto words = RecordingFailureReport::describe (silent.front());
    EXPECT_EQ (words, "Track 2's take \"" + takeFileOf (2).getFileName() + "\" recorded only silence: it was armed on Input Bus 2, "
                                                                           "which the audio input does not give. The take is on the track as recorded; "
                                                                           "choose another input for the track under its IN label.");

    // Told once: nothing more comes while the tape plays on.
    for (int i = 0; i < 20; ++i)
    {
        renderBlock();
        testing_support::runMessageLoop (2);
    }

    EXPECT_TRUE (takeSilentNews().empty());
}

INSTANTIATE_TEST_SUITE_P (Inputs, RecordingSilentInput,
                          testing::Values (SilentInputCase{"UnavailableAllAlong", 2.0f, 2.0f, true},
                                           SilentInputCase{"UnavailableThenInputBus1", 2.0f, 1.0f, false},
                                           SilentInputCase{"InputBus1ThenUnavailable", 1.0f, 2.0f, false},
                                           SilentInputCase{"InputBus1AllAlong", 1.0f, 1.0f, false}),
                          [] (const testing::TestParamInfo<SilentInputCase>& silentCase)
                          { return std::string (silentCase.param.name); });
