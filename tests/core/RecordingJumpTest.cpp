// A jump of the tape while recording (the return-to-zero key, a locator, a
// click on the tape): only the tracks that record mark it and go on with
// their takes; a track not armed, or disarmed before the jump, plays on
// through it, begins no take and keeps its clip and its file.

#include "RecordingFixture.h"

#include <array>

using namespace recordingTests;

namespace
{
    enum class RecordingJumpKind
    {
        returnToZeroKey,
        locator,
        clickOnTheTape
    };

    /** The jump, and which of tracks 2 to 4 (all holding a clip) plays which
        role: every track takes every role once over the cases. */
    struct RecordingJumpCase
    {
        const char* name;
        RecordingJumpKind kind;
        int notArmed, disarmedDuringTake, armedThroughout;
    };

    struct RecordingJump : RecordingFixture,
                           testing::WithParamInterface<RecordingJumpCase>
    {
        static constexpr double tapeSeconds = 5.0;

        /** Records `seconds` of input and notes the stretch, from the next block on. */
        RecordedStretch recordJumpStretch (double seconds)
        {
            RecordedStretch stretch;
            stretch.input = inputIndex;
            stretch.position = processor.getTransport().getBlockStartPosition();
            renderSeconds (seconds);
            stretch.length = inputIndex - stretch.input;
            return stretch;
        }

        /** Jumps the tape the way the case says, to `target` seconds. */
        void jump (RecordingJumpKind kind, float target)
        {
            auto& transport = processor.getTransport();

            switch (kind)
            {
                case RecordingJumpKind::returnToZeroKey:
                    // The MIDI transport key: the return-to-zero locator, at 0.
                    midi.addEvent (juce::MidiMessage::noteOn (1, 37, (juce::uint8) 100), 0);
                    renderBlock();
                    midi.clear();
                    midi.addEvent (juce::MidiMessage::noteOff (1, 37), 0);
                    renderBlock();
                    midi.clear();
                    break;
                case RecordingJumpKind::locator:
                    transport.getLocator (1).setPosition (target);
                    transport.getLocator (1).setPressed (true);
                    transport.getLocator (1).setPressed (false);
                    renderBlock();
                    break;
                case RecordingJumpKind::clickOnTheTape:
                    // As the tape editor seeks where the play head is let go.
                    transport.locatorTriggered (target);
                    renderBlock();
                    break;
            }
        }
    };

    int countRecordingJumpTakeFiles (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFiles, true, "Take *").size();
    }
} // namespace

TEST_P (RecordingJump, OnlyTheRecordingTracksTakeTheJumpTheOthersPlayOnAndKeepTheirClips)
{
    const auto& c = GetParam();
    const auto jumpTarget = c.kind == RecordingJumpKind::returnToZeroKey ? 0.0f : (c.kind == RecordingJumpKind::locator ? 3.0f : 2.0f);
    useFourInputs();
    setParameter ("tape_length", (float) tapeSeconds);

    auto& transport = processor.getTransport();
    std::array<juce::File, 4> tones;

    for (int t = 2; t <= 4; ++t)
        ASSERT_NO_FATAL_FAILURE (tones[(size_t) t - 1] = loadTone (t, tapeSeconds));

    for (int t : {1, c.disarmedDuringTake, c.armedThroughout})
        setParameter ("rec_enabled_" + juce::String (t), 1.0f);

    // Each track's tape as it sounds while it plays back.
    transport.requestPlay (true);
    renderSeconds (0.2, false);
    const auto playing = renderTrackLevels();

    for (int t = 2; t <= 4; ++t)
        ASSERT_GT (playing[(size_t) t - 1], 0.01f) << t;

    const auto undoStepsBefore = processor.getUndoManager().getUndoDescriptions().size();

    // Punch in with the REC key.
    transport.toggleRecord (true);

    for (int b = 0; b < 50 && !transport.isRecording(); ++b)
        renderBlock();

    ASSERT_TRUE (transport.isRecording());
    std::vector<RecordedStretch> beforeAndAfter{recordJumpStretch (0.8)};

    // One track's take ends at its disarm; recording goes on on the others.
    setParameter ("rec_enabled_" + juce::String (c.disarmedDuringTake), 0.0f);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return events[c.disarmedDuringTake - 1].finished == 1; },
                                             20000));
    renderSeconds (0.1);

    ASSERT_NO_FATAL_FAILURE (jump (c.kind, jumpTarget));
    ASSERT_TRUE (transport.isRecording());
    EXPECT_NEAR (transport.getPosition(), jumpTarget, 0.1f);
    beforeAndAfter.push_back (recordJumpStretch (0.4));

    // Through the jump the tracks that do not record play their tape (the
    // fade of the jump long over) and are not recording a take.
    const auto levels = renderTrackLevels();

    for (int t : {c.notArmed, c.disarmedDuringTake})
    {
        SCOPED_TRACE (t);
        EXPECT_FALSE (processor.getTrack (t).isRecordingTake());
        EXPECT_FALSE (processor.isTrackRecording (t));
        EXPECT_NEAR (levels[(size_t) t - 1] / playing[(size_t) t - 1], 1.0f, 0.1f);
    }

    for (int t : {1, c.armedThroughout})
        EXPECT_TRUE (processor.getTrack (t).isRecordingTake()) << t;

    // Punch out, STOP.
    stopRecordingAndWait ({1, c.armedThroughout});
    transport.setStopHeld (true);
    transport.setStopHeld (false);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 renderBlock (false);
                                                 return rendersSettled(); },
                                             60000));

    // A take for each track that recorded, none for the one never armed,
    // and no second one for the one disarmed before the jump.
    EXPECT_EQ (events[0].started, 1);
    EXPECT_EQ (events[c.armedThroughout - 1].started, 1);
    EXPECT_EQ (events[c.disarmedDuringTake - 1].started, 1);
    EXPECT_EQ (events[c.notArmed - 1].started, 0);
    EXPECT_EQ (countRecordingJumpTakeFiles (getRecordingsFolder()), 3);

    auto& untouched = processor.getTrack (c.notArmed);
    EXPECT_EQ (untouched.getLocation().path, tones[(size_t) c.notArmed - 1].getFullPathName());
    EXPECT_EQ (ClipState::fromValueTree (processor.getClipData (c.notArmed).getSampleNode()).location.path,
               tones[(size_t) c.notArmed - 1].getFullPathName());

    // The take of the track disarmed before the jump is what it recorded
    // until then; the armed tracks' takes hold their input from both sides
    // of the jump.
    expectStretchesInClip (c.disarmedDuringTake, {beforeAndAfter.front()});

    for (int t : {1, c.armedThroughout})
    {
        SCOPED_TRACE (t);
        EXPECT_EQ (processor.getTrack (t).getFailedTakeCount(), 0);
        expectStretchesInClip (t, beforeAndAfter);
    }

    // One "Record Audio" step holds the takes; undoing it gives the recorded
    // tracks their clips back and leaves the other as it was.
    const auto undoSteps = processor.getUndoManager().getUndoDescriptions();
    ASSERT_EQ (undoSteps.size(), undoStepsBefore + 1);
    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Record Audio");
    const auto untouchedBefore = ClipState::fromValueTree (processor.getClipData (c.notArmed).getSampleNode());
    ASSERT_TRUE (processor.getUndoManager().undo());
    EXPECT_EQ (ClipState::fromValueTree (processor.getClipData (1).getSampleNode()).location.scheme, SampleLocation::none);

    for (int t : {c.disarmedDuringTake, c.armedThroughout})
        EXPECT_EQ (ClipState::fromValueTree (processor.getClipData (t).getSampleNode()).location.path,
                   tones[(size_t) t - 1].getFullPathName())
            << t;

    EXPECT_TRUE (ClipState::fromValueTree (processor.getClipData (c.notArmed).getSampleNode()) == untouchedBefore);
}

INSTANTIATE_TEST_SUITE_P (Jumps, RecordingJump,
                          testing::Values (RecordingJumpCase{"ReturnToZeroKey", RecordingJumpKind::returnToZeroKey, 2, 3, 4},
                                           RecordingJumpCase{"Locator", RecordingJumpKind::locator, 3, 4, 2},
                                           RecordingJumpCase{"ClickOnTheTape", RecordingJumpKind::clickOnTheTape, 4, 2, 3}),
                          [] (const testing::TestParamInfo<RecordingJumpCase>& jumpCase)
                          { return std::string (jumpCase.param.name); });
