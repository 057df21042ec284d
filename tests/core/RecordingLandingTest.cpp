// A take that lands while another track records on: from its landing on,
// the track is one clip (what the engine plays, what the lane draws and
// edits from the track, what the tree and every save hold, what UNDO and
// REDO give back) through a clip edit, a host's save, a load followed by
// STOP before the next block, and UNDO and REDO after STOP; a load gives
// exactly the clips it holds, and the landed take it does not hold is named
// in the notice like a take it caught on its way. Run under ThreadSanitizer
// (CTest label "tsan").

#include "RecordingFixture.h"

#include "core/RecordingFailureReport.h"
#include "core/StateMigration.h"
#include "core/TrackClipState.h"

#include <array>
#include <thread>
#include <vector>

using namespace recordingTests;

namespace
{
    using LandingClips = std::array<ClipState, 4>;

    constexpr double landingToneSeconds = 3.0;

    LandingClips landingClipsOfState (const juce::MemoryBlock& state)
    {
        LandingClips clips;
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

        if (xml == nullptr)
            return clips;

        const auto tree = juce::ValueTree::fromXml (*xml);

        for (int t = 1; t <= 4; ++t)
            clips[(size_t) t - 1] = ClipState::fromValueTree (StateMigration::findSampleNode (tree, t));

        return clips;
    }

    juce::String describeLandingClip (const ClipState& c)
    {
        juce::String text;
        text << c.location.toString() << " (time " << c.location.modificationTime.toMilliseconds() << ")"
             << " start " << c.start << " end " << c.end << " offset " << c.offset
             << " loop " << c.sourceLoopStart << "-" << c.sourceLoopEnd
             << " fades " << c.fadeIn << "/" << c.fadeOut << " curves " << c.fadeInCurve << "/" << c.fadeOutCurve
             << " reversed " << (int) c.reversed << " pitch " << c.pitch;
        return text;
    }

    /** A track's clip as the tree holds it: the tree keeps no file time. */
    ClipState landingTrackClip (const TapeTrack& track)
    {
        auto clip = clipStateOf (track);
        clip.location.modificationTime = {};
        return clip;
    }

    std::vector<std::string> landingHistory (juce::UndoManager& undo)
    {
        std::vector<std::string> steps;

        for (const auto& step : undo.getUndoDescriptions())
            steps.push_back (step.toStdString());

        return steps;
    }

    enum class LandingStep
    {
        edit,              // a fade-in dragged on the landed track, committed as the lane does at mouse-up
        save,              // the host saves (on a thread of its own)
        loadBefore,        // the host restores the state saved before the recording, at once
        loadBeforePending, // the same from a host thread, applied by the message thread before the next block
        loadSaved,         // the host restores the state it saved after the landing
        stop,              // STOP, before the next block
        undo,
        redo
    };

    /** What the tracks hold after UNDO. */
    enum class AfterUndo
    {
        beforeRecording, // the clips before the recording
        edited,          // the clip the edit left on track 2, track 1's before the recording
        loaded           // what the load gave (the load leaves no history)
    };

    struct LandingCase
    {
        const char* name;
        std::vector<LandingStep> steps;
        std::vector<std::string> historyAfterStop; // the undo steps, oldest first
        AfterUndo afterUndo;
    };

    struct RecordingLanding : RecordingFixture
    {
        juce::MemoryBlock stateBefore, stateSaved;
        LandingClips clipsBefore{};
        juce::File landedTake;

        LandingClips treeClips()
        {
            LandingClips clips;

            for (int t = 1; t <= 4; ++t)
                clips[(size_t) t - 1] = ClipState::fromValueTree (processor.getSampleTree (t));

            return clips;
        }

        LandingClips savedOnAHostThread()
        {
            juce::MemoryBlock state;
            std::thread ([&]
                         { processor.getStateInformation (state); })
                .join();
            return landingClipsOfState (state);
        }

        /** Every track's sample is in: the one its location names (none for an empty track). */
        bool samplesSettled()
        {
            for (int t = 1; t <= 4; ++t)
            {
                const auto& track = processor.getTrack (t);

                if (track.isLoading() || (!track.getLocation().isEmpty() && !track.isSampleMissing() && track.getSampleLengthInSeconds() <= 0.0f))
                    return false;
            }

            return true;
        }

        void settle()
        {
            ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                     {
                                                         renderBlock (false);
                                                         return samplesSettled(); },
                                                     testing_support::workBoundMilliseconds));
        }

        /** The tree's clip of every track is the one the track holds (what
            the lane draws and edits) and the one a host saves; with the
            samples in, it is the one the engine plays too. */
        void expectOneClipPerTrack (bool samplesIn)
        {
            const auto tree = treeClips();
            const auto saved = savedOnAHostThread();

            for (int t = 1; t <= 4; ++t)
            {
                SCOPED_TRACE (t);
                const auto& clip = tree[(size_t) t - 1];
                auto& track = processor.getTrack (t);
                EXPECT_TRUE (landingTrackClip (track) == clip) << describeLandingClip (landingTrackClip (track)) << "\n"
                                                               << describeLandingClip (clip);
                EXPECT_TRUE (saved[(size_t) t - 1] == clip) << describeLandingClip (saved[(size_t) t - 1]) << "\n"
                                                            << describeLandingClip (clip);

                if (!samplesIn)
                    continue;

                const auto played = track.getPlayedClip();
                EXPECT_EQ (played.start, clip.start);
                EXPECT_EQ (played.end, clip.end);
                EXPECT_EQ (played.offset, clip.offset);
                EXPECT_EQ (played.fadeIn, clip.fadeIn);
                EXPECT_EQ (played.fadeOut, clip.fadeOut);
                EXPECT_EQ (played.reader.getPitch(), clip.pitch);

                // The sample played is the clip's file, whole.
                if (clip.location.scheme == SampleLocation::file)
                {
                    juce::AudioFormatManager formats;
                    formats.registerBasicFormats();
                    std::unique_ptr<juce::AudioFormatReader> file (formats.createReaderFor (juce::File (clip.location.path)));
                    ASSERT_NE (file, nullptr);
                    EXPECT_NEAR (played.reader.getLengthInSeconds(), (double) file->lengthInSamples / file->sampleRate, 1.0e-3);
                }
            }
        }

        /** The tracks hold exactly the clips of the state (tree, tracks, saves). */
        void expectExactly (const LandingClips& clips)
        {
            const auto tree = treeClips();

            for (int t = 1; t <= 4; ++t)
            {
                SCOPED_TRACE (t);
                EXPECT_TRUE (tree[(size_t) t - 1] == clips[(size_t) t - 1]) << tree[(size_t) t - 1].location.path << " / " << clips[(size_t) t - 1].location.path;
                EXPECT_EQ (processor.getTrack (t).getLocation().path, clips[(size_t) t - 1].location.path);
            }
        }

        /** Tracks 1 and 2 hold 3 s tones on the 10 s loop (in the tree as on
            the tracks) and record; track 2 is disarmed and its take lands
            while track 1 records on. */
        void landATakeWhileAnotherTrackRecords()
        {
            ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                     {
                                                         const auto* registry = processor.getPackRegistry();
                                                         return registry != nullptr && registry->hasScanResult() && !registry->isScanning(); },
                                                     testing_support::workBoundMilliseconds));

            for (int t = 1; t <= 2; ++t)
            {
                ASSERT_NO_FATAL_FAILURE (loadTone (t, landingToneSeconds));
                auto node = processor.getSampleTree (t);
                clipStateOf (processor.getTrack (t)).writeTo (node, nullptr);
            }

            processor.getStateInformation (stateBefore);
            clipsBefore = landingClipsOfState (stateBefore);
            ASSERT_EQ (clipsBefore[1].location.path, processor.getTrack (2).getLocation().path);

            ASSERT_NO_FATAL_FAILURE (startRecording ({1, 2}));
            renderSeconds (1.0);

            setParameter ("rec_enabled_2", 0.0f);
            ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                     {
                                                         renderBlock();
                                                         return events[1].finished == 1; },
                                                     testing_support::workBoundMilliseconds));

            // The track fits the take to its sample a round later.
            for (int i = 0; i < 4; ++i)
            {
                testing_support::runMessageLoop (5);
                renderBlock();
            }

            ASSERT_TRUE (processor.getTransport().isRecording());
            ASSERT_TRUE (processor.getTrack (1).isRecordingTake());
            landedTake = takeFileOf (2);
            ASSERT_TRUE (landedTake.existsAsFile());
            ASSERT_NE (landedTake.getFullPathName(), clipsBefore[1].location.path);
        }

        void loadPending (const juce::MemoryBlock& state)
        {
            std::thread ([&]
                         { processor.setStateInformation (state.getData(), (int) state.getSize()); })
                .join();
            ASSERT_TRUE (processor.hasPendingState());

            // The message thread applies it; no block runs meanwhile.
            ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                     { return !processor.hasPendingState(); },
                                                     testing_support::workBoundMilliseconds));
        }

        void stop()
        {
            auto& transport = processor.getTransport();
            transport.setStopHeld (true);
            transport.setStopHeld (false);
        }

        void settleAfterStop()
        {
            auto& transport = processor.getTransport();
            ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                     {
                                                         renderBlock (false);
                                                         return rendersSettled() && !transport.isRecording() && samplesSettled(); },
                                                     testing_support::workBoundMilliseconds));
        }
    };

    struct RecordingLandingSteps : RecordingLanding,
                                   testing::WithParamInterface<LandingCase>
    {
    };
} // namespace

TEST_P (RecordingLandingSteps, EachTrackIsOneClipAtEveryStepAndALoadGivesExactlyWhatItHolds)
{
    const auto& c = GetParam();
    auto& undo = processor.getUndoManager();
    ASSERT_NO_FATAL_FAILURE (landATakeWhileAnotherTrackRecords());

    // Landed: the state holds the take as the track plays it, in the recording's step.
    ASSERT_NO_FATAL_FAILURE (expectOneClipPerTrack (true));
    EXPECT_EQ (treeClips()[1].location.path, landedTake.getFullPathName());
    EXPECT_EQ (undo.getUndoDescriptions(), juce::StringArray ("Record Audio"));

    std::optional<LandingClips> loaded, edited, afterStop;

    for (const auto step : c.steps)
    {
        SCOPED_TRACE ((int) step);

        switch (step)
        {
            case LandingStep::edit:
            {
                // The lane's geometry is the track's; at mouse-up it commits it whole.
                auto& two = processor.getTrack (2);
                processor.editClip (2, two.getStart(), two.getEnd(), two.getOffset(), two.getPitch(), two.getSourceLoopStart(),
                                    two.getSourceLoopEnd(), 0.25f, two.getFadeOut(), two.getFadeInCurve(), two.getFadeOutCurve(), "Fade In");
                ASSERT_NO_FATAL_FAILURE (settle());
                edited = treeClips();
                EXPECT_EQ ((*edited)[1].location.path, landedTake.getFullPathName());
                EXPECT_EQ ((*edited)[1].fadeIn, 0.25f);
                break;
            }
            case LandingStep::save:
                processor.getStateInformation (stateSaved);
                EXPECT_TRUE (landingClipsOfState (stateSaved) == treeClips());
                break;
            case LandingStep::loadBefore:
                processor.setStateInformation (stateBefore.getData(), (int) stateBefore.getSize());
                ASSERT_FALSE (processor.hasPendingState());
                loaded = clipsBefore;
                break;
            case LandingStep::loadBeforePending:
                ASSERT_NO_FATAL_FAILURE (loadPending (stateBefore));
                loaded = clipsBefore;
                break;
            case LandingStep::loadSaved:
                ASSERT_FALSE (stateSaved.isEmpty());
                processor.setStateInformation (stateSaved.getData(), (int) stateSaved.getSize());
                loaded = landingClipsOfState (stateSaved);
                break;
            case LandingStep::stop:
                // Before the next block: the tracks, the tree and a save hold what was loaded, exactly.
                stop();

                if (loaded.has_value())
                {
                    expectExactly (*loaded);
                    ASSERT_NO_FATAL_FAILURE (expectOneClipPerTrack (false));
                }

                ASSERT_NO_FATAL_FAILURE (settleAfterStop());
                EXPECT_EQ (landingHistory (undo), c.historyAfterStop);
                afterStop = treeClips();
                break;
            case LandingStep::undo:
                undo.undo();
                ASSERT_NO_FATAL_FAILURE (settle());
                break;
            case LandingStep::redo:
                undo.redo();
                ASSERT_NO_FATAL_FAILURE (settle());
                break;
        }

        ASSERT_NO_FATAL_FAILURE (expectOneClipPerTrack (samplesSettled()));

        if (loaded.has_value())
            expectExactly (*loaded);

        if (step == LandingStep::undo)
        {
            switch (c.afterUndo)
            {
                case AfterUndo::beforeRecording:
                    expectExactly (clipsBefore);
                    break;
                case AfterUndo::edited:
                    ASSERT_TRUE (edited.has_value());
                    EXPECT_TRUE (treeClips()[0] == clipsBefore[0]);
                    EXPECT_TRUE (treeClips()[1] == (*edited)[1]);
                    break;
                case AfterUndo::loaded:
                    break;
            }
        }

        if (step == LandingStep::redo)
        {
            ASSERT_TRUE (afterStop.has_value());
            EXPECT_TRUE (treeClips() == *afterStop);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Sequences, RecordingLandingSteps,
    testing::Values (
        LandingCase{"SaveStopUndoRedo",
                    {LandingStep::save, LandingStep::stop, LandingStep::undo, LandingStep::redo},
                    {"Record Audio"},
                    AfterUndo::beforeRecording},
        LandingCase{"EditSaveStopUndoRedo",
                    {LandingStep::edit, LandingStep::save, LandingStep::stop, LandingStep::undo, LandingStep::redo},
                    {"Record Audio", "Fade In", "Record Audio"},
                    AfterUndo::edited},
        LandingCase{"LoadThenStopBeforeTheNextBlock",
                    {LandingStep::save, LandingStep::loadBefore, LandingStep::stop, LandingStep::undo, LandingStep::redo},
                    {},
                    AfterUndo::loaded},
        LandingCase{"PendingLoadThenStopBeforeTheNextBlock",
                    {LandingStep::loadBeforePending, LandingStep::stop, LandingStep::undo, LandingStep::redo},
                    {},
                    AfterUndo::loaded},
        LandingCase{"EditLoadThenStop",
                    {LandingStep::edit, LandingStep::loadBefore, LandingStep::stop, LandingStep::undo, LandingStep::redo},
                    {},
                    AfterUndo::loaded},
        LandingCase{"LoadOfASaveThatHoldsTheTakeThenStop",
                    {LandingStep::edit, LandingStep::save, LandingStep::loadSaved, LandingStep::stop, LandingStep::undo, LandingStep::redo},
                    {},
                    AfterUndo::loaded}),
    [] (const testing::TestParamInfo<LandingCase>& landingCase)
    { return std::string (landingCase.param.name); });

namespace
{
    enum class LandingLoad
    {
        stateBefore,       // the host restores the state before the recording while track 1 records
        patchBefore,       // the same document as a patch
        stateSaved,        // the host restores the state it saved after the landing
        stateAfterItLanded // the state before, once STOP came and every take landed
    };

    struct LandingNoticeCase
    {
        const char* name;
        LandingLoad load;
        bool landedTakeTold;
    };

    struct RecordingLandingNotice : RecordingLanding,
                                    testing::WithParamInterface<LandingNoticeCase>
    {
    };
} // namespace

TEST_P (RecordingLandingNotice, ALandedTakeTheLoadDoesNotHoldIsNamedLikeTheTakeOnItsWay)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE (landATakeWhileAnotherTrackRecords());
    processor.getStateInformation (stateSaved);

    if (c.load == LandingLoad::stateAfterItLanded)
    {
        stop();
        ASSERT_NO_FATAL_FAILURE (settleAfterStop());
        processor.takeRecordingFailures();
    }

    const auto& state = c.load == LandingLoad::stateSaved ? stateSaved : stateBefore;

    if (c.load == LandingLoad::patchBefore)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        const auto text = xml->toString();
        juce::MemoryInputStream document (text.toRawUTF8(), text.getNumBytesAsUTF8(), false);
        ASSERT_EQ (processor.loadPatch (document, "Before", {}, 0, false, {}).status, LoadResult::loaded);
    }
    else
    {
        processor.setStateInformation (state.getData(), (int) state.getSize());
    }

    stop();
    ASSERT_NO_FATAL_FAILURE (settleAfterStop());
    expectExactly (landingClipsOfState (state));

    const juce::String why (c.load == LandingLoad::patchBefore ? "another patch was loaded while it recorded"
                                                               : "the host loaded another state while it recorded");
    std::vector<juce::String> toldOfTrack2;
    bool trackOneTold = false;

    for (const auto& told : processor.takeRecordingFailures())
    {
        EXPECT_TRUE (told.notPlaced);
        trackOneTold = trackOneTold || told.track == 1;

        if (told.track == 2)
            toldOfTrack2.push_back (RecordingFailureReport::describe (told));
    }

    // Track 1's take, on its way at the load, is named whenever the load caught it.
    EXPECT_EQ (trackOneTold, c.load != LandingLoad::stateAfterItLanded);

    if (c.landedTakeTold)
    {
        ASSERT_EQ (toldOfTrack2.size(), 1u);
        EXPECT_EQ (toldOfTrack2.front(), "Track 2's take was not placed: " + why + "; it is kept as \"" + landedTake.getFullPathName() + "\".");
        EXPECT_TRUE (landedTake.existsAsFile());
    }
    else
    {
        EXPECT_TRUE (toldOfTrack2.empty());
    }
}

INSTANTIATE_TEST_SUITE_P (Loads, RecordingLandingNotice,
                          testing::Values (LandingNoticeCase{"StateBeforeTheRecording", LandingLoad::stateBefore, true},
                                           LandingNoticeCase{"PatchBeforeTheRecording", LandingLoad::patchBefore, true},
                                           LandingNoticeCase{"StateSavedAfterTheLanding", LandingLoad::stateSaved, false},
                                           LandingNoticeCase{"StateLoadedOnceEveryTakeLanded", LandingLoad::stateAfterItLanded, false}),
                          [] (const testing::TestParamInfo<LandingNoticeCase>& noticeCase)
                          { return std::string (noticeCase.param.name); });

TEST_F (RecordingLanding, OnATapeTheRecordingSetsTheLengthOfTheLandedTakeIsInTheStateAtOnceAndTheLengthJoinsItsStep)
{
    auto& transport = processor.getTransport();
    auto& undo = processor.getUndoManager();
    processor.setTapeLengthMode (1, false); // an empty linear tape: the takes set its length

    ASSERT_NO_FATAL_FAILURE (startRecording ({1, 2}));
    ASSERT_TRUE (transport.isRecordingTapeLength());
    renderSeconds (1.0);

    // Track 2's take lands while track 1 records on: in the state at once.
    setParameter ("rec_enabled_2", 0.0f);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 renderBlock();
                                                 return events[1].finished == 1; },
                                             testing_support::workBoundMilliseconds));
    ASSERT_TRUE (transport.isRecording());
    EXPECT_EQ (treeClips()[1].location.path, takeFileOf (2).getFullPathName());
    ASSERT_NO_FATAL_FAILURE (expectOneClipPerTrack (samplesSettled()));
    EXPECT_EQ (landingHistory (undo), std::vector<std::string> ({"Record Audio"}));

    // STOP: track 1's take lands, the length comes from both takes, in the same step.
    renderSeconds (1.0);
    stop();
    ASSERT_NO_FATAL_FAILURE (settleAfterStop());
    EXPECT_FALSE (transport.isHeldAfterLengthRecording());
    EXPECT_FALSE (processor.isLinearTapeMode());
    EXPECT_NEAR (transport.getTapeLength(), juce::jmax (processor.getTrack (1).getEnd(), processor.getTrack (2).getEnd()), 0.01f);
    EXPECT_GT (transport.getTapeLength(), 1.5f);
    EXPECT_EQ (landingHistory (undo), std::vector<std::string> ({"Record Audio"}));
    {
        SCOPED_TRACE ("check 1");
        ASSERT_NO_FATAL_FAILURE (expectOneClipPerTrack (true));
    }

    // One UNDO: both tracks empty, the tape linear and empty again; REDO: both takes and the length.
    const auto recorded = treeClips();
    const auto length = transport.getTapeLength();
    ASSERT_TRUE (undo.undo());
    ASSERT_NO_FATAL_FAILURE (settle());
    EXPECT_EQ (treeClips()[0].location.scheme, SampleLocation::none);
    EXPECT_EQ (treeClips()[1].location.scheme, SampleLocation::none);
    EXPECT_TRUE (processor.isLinearTapeMode());
    {
        SCOPED_TRACE ("check 2");
        ASSERT_NO_FATAL_FAILURE (expectOneClipPerTrack (true));
    }

    ASSERT_TRUE (undo.redo());
    ASSERT_NO_FATAL_FAILURE (settle());
    EXPECT_TRUE (treeClips() == recorded);
    EXPECT_FALSE (processor.isLinearTapeMode());
    EXPECT_FLOAT_EQ (transport.getTapeLength(), length);
    {
        SCOPED_TRACE ("check 3");
        ASSERT_NO_FATAL_FAILURE (expectOneClipPerTrack (true));
    }
}
