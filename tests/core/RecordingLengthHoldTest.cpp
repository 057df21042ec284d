// A take that sets the tape's length holds the tape until the length is known
// from the takes that landed. Presses of REC meanwhile make no take without
// new input and do not prolong the hold: a press waits with the tape and
// records once it runs.
// The render thread is held here: run under ThreadSanitizer (CTest label "tsan").

#include "RecordingFixture.h"

#include "support/RecordingFaults.h"

using namespace recordingTests;

namespace
{
    using RecordingLengthHold = RecordingFixture;

    struct LengthHoldTapeLengthSets : VornakiteAudioProcessor::PatchLoadingListener
    {
        void tapeLengthSetFromContent() override { ++count; }
        int count = 0;
    };

    int countLengthHoldTakeFiles (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFiles, true, "Take *").size();
    }

    int countLengthHoldUndoSteps (juce::UndoManager& undo, const juce::String& name)
    {
        int steps = 0;

        for (const auto& step : undo.getUndoDescriptions())
            steps += step == name ? 1 : 0;

        return steps;
    }
} // namespace

TEST_F (RecordingLengthHold, RecordPressesWhileTheLengthSettingTakeRendersWaitWithTheTape)
{
    useFourInputs();
    processor.setTapeLengthMode (1, false); // an empty linear tape: the first takes set its length
    auto& transport = processor.getTransport();
    auto& undo = processor.getUndoManager();
    LengthHoldTapeLengthSets lengthSets;
    processor.addPatchLoadingListener (&lengthSets);
    const juce::ScopeGuard lengthSetsRemoved{[&]
                                             { processor.removePatchLoadingListener (&lengthSets); }};

    ASSERT_NO_FATAL_FAILURE (startRecording ({1, 2, 3, 4}));
    ASSERT_TRUE (transport.isRecordingTapeLength());
    renderSeconds (1.0);

    // The take that sets the length stays in its render while the rest goes on.
    testing_support::ScopedHeldRenderThread render (transport.getRenderThread());

    // STOP: recording ends as the tape comes to rest, and the tape is held.
    transport.setStopHeld (true);
    transport.setStopHeld (false);

    for (int b = 0; b < 400 && transport.isRecording(); ++b)
        renderBlock();

    ASSERT_FALSE (transport.isRecording());
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 for (int t = 1; t <= 4; ++t)
                                                     if (processor.getTrack (t).isRecordingTake())
                                                         return false;

                                                 return true; },
                                             20000));
    ASSERT_TRUE (transport.isHeldAfterLengthRecording());

    // RTZ, PLAY, and REC pressed five times while the render is held.
    transport.locatorTriggered (0.0f);
    transport.requestPlay (true);
    renderSeconds (0.2);

    for (int press = 1; press <= 5; ++press)
    {
        SCOPED_TRACE (press);
        transport.toggleRecord (true);

        // A press waits with the tape: pending after an odd press, cancelled
        // by the next.
        EXPECT_EQ (transport.isRecordPending(), press % 2 == 1);

        for (int round = 0; round < 20; ++round)
        {
            testing_support::runMessageLoop (1);
            renderBlock();
        }

        EXPECT_FALSE (transport.isRecording());
        EXPECT_EQ (transport.isRecordPending(), press % 2 == 1);
        EXPECT_TRUE (transport.isHeldAfterLengthRecording());
        EXPECT_EQ (transport.getPosition(), 0.0f);
        EXPECT_EQ (countLengthHoldTakeFiles (getRecordingsFolder()), 0);

        for (int t = 1; t <= 4; ++t)
        {
            EXPECT_FALSE (processor.getTrack (t).isRecordingTake()) << t;
            EXPECT_EQ (events[t - 1].started, 1) << t;
        }
    }

    // The render goes on: the first take to land sets the tape's length
    // (every take reaches as far as the recording went), once, and the tape
    // runs with the press that waited for it; the other takes join its step.
    render.release();
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 renderBlock();
                                                 return !transport.isHeldAfterLengthRecording(); },
                                             60000));

    EXPECT_EQ (lengthSets.count, 1);
    EXPECT_EQ (countLengthHoldUndoSteps (undo, "Record Audio"), 1);
    const auto tapeLength = transport.getTapeLength();
    EXPECT_GT (tapeLength, 0.9f);
    int landed = 0;

    for (int t = 1; t <= 4; ++t)
    {
        if (events[t - 1].finished == 1)
        {
            ++landed;
            EXPECT_NEAR (tapeLength, processor.getTrack (t).getEnd(), 0.01f) << t;
        }
    }

    EXPECT_GE (landed, 1);

    for (int b = 0; b < 200 && !transport.isRecording(); ++b)
        renderBlock();

    ASSERT_TRUE (transport.isRecording());
    EXPECT_FALSE (transport.isRecordingTapeLength()) << "the length is set: this take records on the loop";
    const auto startedAt = transport.getPosition();
    renderSeconds (0.5);
    EXPECT_NEAR (transport.getPosition() - startedAt, 0.5f, 0.1f);

    // Its takes are new input, one each, committed as a step of their own;
    // the tape keeps the length the first takes set.
    stopRecordingAndWait ({1, 2, 3, 4});
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 renderBlock (false);
                                                 return rendersSettled(); },
                                             60000));

    EXPECT_EQ (countLengthHoldTakeFiles (getRecordingsFolder()), 8);
    EXPECT_EQ (countLengthHoldUndoSteps (undo, "Record Audio"), 2);
    EXPECT_EQ (lengthSets.count, 1);
    EXPECT_EQ (transport.getTapeLength(), tapeLength);

    for (int t = 1; t <= 4; ++t)
    {
        SCOPED_TRACE (t);
        EXPECT_EQ (events[t - 1].started, 2);
        EXPECT_EQ (processor.getTrack (t).getFailedTakeCount(), 0);
    }
}
