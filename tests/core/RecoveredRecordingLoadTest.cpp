// A project (a host's saved state) names a recording by where a take kept it,
// in the temporary folder ("Dravolune recording XXXXXXXX.wav"), and a
// startup recovery moved it beside the takes ("Take N.wav"). Whether the
// state loads after the move or before it (the track then plays it from
// memory), in this process or in new ones (child processes, as a host that
// starts again), the track plays it from its new place, frame for frame,
// nothing is missing, and the next save names that place; a track that
// already played it takes the new place without loading it again, in every
// instance, and nothing of this enters the undo history. A later start that
// loads the project as it was, naming the former place, learns of the move
// only from what the start that moved it kept, and follows it too. Undo and
// redo that bring back the former place follow it too, and a track whose
// load found the file gone before the recovery told where it went loads it
// once it does.

#include "StateTestSupport.h"

#include "common/Identifiers.h"
#include "engine/ClipData.h"
#include "engine/recording/RecordingTakeFileAllocator.h"
#include "engine/recovery/RecordingRecovery.h"
#include "engine/recovery/RecoveredRecordings.h"
#include "support/HeldCalls.h"
#include "support/LeftCaptures.h"
#include "support/TestFolder.h"
#include "support/UntoldRecordings.h"

#include <cstdlib>
#include <memory>
#include <optional>

namespace
{
    constexpr double movedLoadRate = 48000.0;
    constexpr juce::int64 movedLoadFrames = 24000;
    constexpr int movedLoadBoundMs = 20000;

    /** A capture a take kept where it lay, its header made true to its frames. */
    juce::File movedLoadKeepCapture (const juce::File& temporary, const juce::String& tag)
    {
        temporary.createDirectory();
        const auto file = temporary.getChildFile ("Dravolune recording " + tag + ".wav");
        const auto bytes = testing_support::leftCapture (2, movedLoadRate, movedLoadFrames, true);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    SampleLocation movedLoadLocationOf (const juce::File& file)
    {
        return SampleLocation (SampleLocation::file, {}, file.getFullPathName());
    }

    /** The location track 1's "Sample" node names in a tree. */
    juce::String movedLoadNamedIn (const juce::ValueTree& root)
    {
        return ClipData::findSampleNode (root.getChildWithName (IDs::Tracks), 1)[IDs::location].toString();
    }

    /** The location track 1 has in the state a save (getStateInformation) writes now. */
    juce::String movedLoadSaved (VornakiteAudioProcessor& p)
    {
        const auto xml = state_test::unwrap (state_test::save (p));
        return xml != nullptr ? movedLoadNamedIn (juce::ValueTree::fromXml (*xml)) : juce::String ("no state");
    }

    /** Whether track 1 holds a sample that came from file (its location, all of it loaded). */
    bool movedLoadPlaysFrom (VornakiteAudioProcessor& p, const juce::File& file)
    {
        const auto& track = p.getTrack (1);
        const auto sample = track.getSampleReader().getSample();
        return juce::File (track.getLocation().path) == file && !track.isLoading() && sample != nullptr && sample->buffer.getNumSamples() > 0;
    }

    /** What is wrong with track 1 playing the capture from place (none: nothing),
        the next save included: its audio is the capture's frames, nothing is
        missing, and the track, the tree and the save name place. */
    juce::StringArray movedLoadFaults (VornakiteAudioProcessor& p, const juce::File& place)
    {
        juce::StringArray faults;
        const auto& track = p.getTrack (1);
        const auto expected = movedLoadLocationOf (place).toString();

        if (track.getLocation().toString() != expected)
            faults.add ("the track's location is " + track.getLocation().toString());

        if (track.isSampleMissing() || p.getOverlayPage() == (int) VornakiteAudioProcessor::missingSamplesPage)
            faults.add ("the sample is listed missing");

        if (const auto named = movedLoadNamedIn (p.getParameterTree().state); named != expected)
            faults.add ("the tree names " + named);

        if (const auto saved = movedLoadSaved (p); saved != expected)
            faults.add ("the save names " + saved);

        const auto sample = track.getSampleReader().getSample();

        if (sample == nullptr || sample->buffer.getNumChannels() != 2 || sample->buffer.getNumSamples() != (int) movedLoadFrames)
        {
            faults.add ("the track's sample is not the capture's " + juce::String (movedLoadFrames) + " frames");
            return faults;
        }

        if (sample->buffer.getMagnitude (0, (int) movedLoadFrames) == 0.0f)
            faults.add ("the track is silent");

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < (int) movedLoadFrames; ++i)
                if (sample->buffer.getSample (ch, i) != (float) testing_support::leftCaptureSample (i, ch) / 32768.0f)
                {
                    faults.add ("frame " + juce::String (i) + " of channel " + juce::String (ch) + " is not the capture's");
                    return faults;
                }

        return faults;
    }

    /** A processor as a host makes it: prepared, its first scan and update run, its history empty. */
    std::unique_ptr<VornakiteAudioProcessor> movedLoadSettled()
    {
        auto p = std::make_unique<VornakiteAudioProcessor>();
        state_test::settle (*p);
        p->getUndoManager().clearUndoHistory();
        return p;
    }

    /** The state of a session whose track 1 plays the capture (loaded as a user does). */
    juce::MemoryBlock movedLoadSessionPlaying (const juce::File& capture)
    {
        auto session = movedLoadSettled();
        session->loadSample (1, movedLoadLocationOf (capture), std::nullopt);
        EXPECT_TRUE (testing_support::pumpUntil ([&]
                                                 { return movedLoadPlaysFrom (*session, capture); },
                                                 movedLoadBoundMs));
        return state_test::save (*session);
    }

    int movedLoadSteps (VornakiteAudioProcessor& p)
    {
        return p.getUndoManager().getUndoDescriptions().size();
    }

    struct RecoveredRecordingLoad : state_test::StateFixture
    {
        juce::File temporary;

        void SetUp() override
        {
            StateFixture::SetUp();
            temporary = base.getChildFile ("tmp");
        }

        void TearDown() override
        {
            // What this test's recovery brought back is told to no later test's editor.
            testing_support::takeAllUntold();
            StateFixture::TearDown();
        }

        /** This process's recovery, run on the test's thread: the capture goes beside the takes. */
        juce::File recover (const juce::File& capture)
        {
            const auto outcome = RecordingRecovery::run ({temporary, RecordingTakeFileAllocator::getRecordingsRoot()});
            EXPECT_EQ (outcome.recovered.size(), 1u);
            EXPECT_FALSE (capture.exists());
            const auto moved = RecoveredRecordings::findMoved (capture);
            EXPECT_TRUE (moved.existsAsFile());
            return moved;
        }
    };
} // namespace

TEST_F (RecoveredRecordingLoad, AStateLoadedAfterTheMovePlaysTheRecordingFromItsNewPlaceAndSavesThatPlace)
{
    const auto capture = movedLoadKeepCapture (temporary, "f0110001");
    const auto state = movedLoadSessionPlaying (capture);
    const auto moved = recover (capture);

    auto next = movedLoadSettled();
    state_test::load (*next, state);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return movedLoadPlaysFrom (*next, moved); },
                                             movedLoadBoundMs));

    EXPECT_EQ (movedLoadFaults (*next, moved).joinIntoString ("\n"), "");
    EXPECT_EQ (movedLoadSteps (*next), 0);
}

TEST_F (RecoveredRecordingLoad, InstancesThatPlayItBeforeTheMoveTakeItsNewPlaceWithoutLoadingItAgainAndUndoFollows)
{
    const auto capture = movedLoadKeepCapture (temporary, "f0110002");

    // One instance loaded it as a user does (its "Load Sample" step names
    // the former place), another from the state the first saved.
    auto chosen = movedLoadSettled();
    chosen->loadSample (1, movedLoadLocationOf (capture), std::nullopt);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return movedLoadPlaysFrom (*chosen, capture); },
                                             movedLoadBoundMs));

    auto restored = movedLoadSettled();
    state_test::load (*restored, state_test::save (*chosen));
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return movedLoadPlaysFrom (*restored, capture); },
                                             movedLoadBoundMs));

    struct Before
    {
        VornakiteAudioProcessor* processor;
        std::shared_ptr<const SampleData> sample;
        int loads, steps;
    };

    std::vector<Before> before;

    for (auto* p : {chosen.get(), restored.get()})
    {
        const auto& track = p->getTrack (1);
        before.push_back ({p, track.getSampleReader().getSample(), track.getLoadGeneration(), movedLoadSteps (*p)});
    }

    const auto moved = recover (capture);

    // Each instance's timer follows it to its new place.
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return movedLoadPlaysFrom (*chosen, moved) && movedLoadPlaysFrom (*restored, moved); },
                                             movedLoadBoundMs));

    for (const auto& b : before)
    {
        const auto& track = b.processor->getTrack (1);
        EXPECT_EQ (movedLoadFaults (*b.processor, moved).joinIntoString ("\n"), "");
        EXPECT_EQ (track.getSampleReader().getSample(), b.sample) << "the track loaded it again";
        EXPECT_EQ (track.getLoadGeneration(), b.loads) << "the track loaded it again";
        EXPECT_EQ (movedLoadSteps (*b.processor), b.steps);
    }

    // Undoing the user's load empties the track; redoing it brings back the
    // former place, which the track follows to the new one, still outside the history.
    auto& undo = chosen->getUndoManager();
    ASSERT_EQ (movedLoadSteps (*chosen), 1);
    ASSERT_TRUE (undo.undo());
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return chosen->getTrack (1).getLocation().isEmpty() && !chosen->getTrack (1).isLoading(); },
                                             movedLoadBoundMs));
    ASSERT_TRUE (undo.redo());
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return movedLoadPlaysFrom (*chosen, moved); },
                                             movedLoadBoundMs));
    EXPECT_EQ (movedLoadFaults (*chosen, moved).joinIntoString ("\n"), "");
    EXPECT_EQ (movedLoadSteps (*chosen), 1);
    EXPECT_TRUE (undo.canUndo());
    EXPECT_FALSE (undo.canRedo());
}

TEST_F (RecoveredRecordingLoad, ATrackWhoseLoadFoundTheFileGoneLoadsItOnceTheRecoveryTellsWhereItWent)
{
    const auto capture = movedLoadKeepCapture (temporary, "f0110003");
    const auto state = movedLoadSessionPlaying (capture);

    // The capture is already on its way (renamed beside the takes), and the
    // recovery has not told where yet when the state loads.
    const auto day = RecordingTakeFileAllocator::getRecordingsRoot().getChildFile ("2026-12-16");
    ASSERT_TRUE (day.createDirectory().wasOk());
    const auto moved = day.getChildFile ("Take 1.wav");
    ASSERT_TRUE (capture.moveFileTo (moved));

    auto next = movedLoadSettled();
    state_test::load (*next, state);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return next->getTrack (1).isSampleMissing(); },
                                             movedLoadBoundMs));
    EXPECT_EQ (next->getOverlayPage(), (int) VornakiteAudioProcessor::missingSamplesPage);

    RecoveredRecordings::add ({moved, juce::Time::getCurrentTime(), (double) movedLoadFrames / movedLoadRate, capture});

    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return movedLoadPlaysFrom (*next, moved); },
                                             movedLoadBoundMs));
    EXPECT_EQ (movedLoadFaults (*next, moved).joinIntoString ("\n"), "");
    EXPECT_EQ (movedLoadSteps (*next), 0);
}

//==============================================================================
namespace
{
    /** When the host's state loads in the process that starts after the session. */
    enum class MovedLoadMoment
    {
        afterTheMove, // the recovery moved the capture first
        beforeTheMove // the track plays it from the temporary folder; then the recovery moves it
    };

    /** What the third start loads, and when it learns of the move. */
    enum class MovedLoadThird
    {
        savedState,        // the state the second start saved (naming the new place)
        oldStateKeptFirst, // the session's state, naming the former place, once its recovery read what the second kept
        oldStateKeptLater  // the session's state, while its recovery's read of what the second kept is held
    };

    struct MovedLoadCase
    {
        const char* name;
        MovedLoadMoment moment;
        MovedLoadThird third;
    };

    void PrintTo (const MovedLoadCase& c, std::ostream* os) { *os << c.name; }

    /** The environment variable through which a child process finds the folder its test made. */
    constexpr const char* movedLoadFolderVariable = "DRAVOLUNE_TEST_MOVED_LOAD_FOLDER";

    /**
        The session (this process) kept a take's capture where it lay, track 1
        plays it, and the host saved its state and quit. A child process, as
        the host's next start, makes the plug-in (whose first processor starts
        the recovery) and loads that state at the case's moment; another child
        then loads the state the first saved, or the session's own, whose
        former place it learns only from the entries the first kept in the
        user data folder (the test's, in every process). Each child writes
        what is wrong (none: an empty file) for the test to read.
    */
    struct RecoveredRecordingProcesses : ::testing::TestWithParam<MovedLoadCase>
    {
        juce::File base = findOrMakeBase();
        DataFolders::ScopedOverride dataFolders{base.getChildFile ("data")};
        juce::File temporary = base.getChildFile ("tmp");
        juce::File capture = temporary.getChildFile ("Dravolune recording 5a7e0001.wav");

        juce::File stateFile (int process) const { return base.getChildFile ("state " + juce::String (process)); }
        juce::File faultsFile (int process) const { return base.getChildFile ("faults " + juce::String (process)); }
        juce::File movedFile() const { return base.getChildFile ("moved"); }

        static juce::File findOrMakeBase()
        {
            if (const char* inherited = std::getenv (movedLoadFolderVariable))
                return juce::File (inherited);

            const auto buildDisk = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
            const auto made = buildDisk.getNonexistentChildFile ("moved load", "", false);
            made.createDirectory();
            ::setenv (movedLoadFolderVariable, made.getFullPathName().toRawUTF8(), 1);
            return made;
        }

        void SetUp() override
        {
            if (stateFile (1).existsAsFile())
                return; // a child: the session is there

            movedLoadKeepCapture (temporary, "5a7e0001");
            const auto state = movedLoadSessionPlaying (capture);
            ASSERT_TRUE (stateFile (1).replaceWithData (state.getData(), state.getSize()));
        }

        void TearDown() override
        {
            ::unsetenv (movedLoadFolderVariable);
            testing_support::putAwayFolder (base);
        }

        juce::MemoryBlock readState (int process) const
        {
            juce::MemoryBlock state;
            stateFile (process).loadFileAsData (state);
            return state;
        }

        [[noreturn]] static void endWith (const juce::File& faults, const juce::StringArray& found)
        {
            std::exit (faults.replaceWithText (found.joinIntoString ("\n")) ? 0 : 9);
        }

        /** The host's next start: the recovery moves the capture; the state loads after or before. */
        [[noreturn]] void startAgain (MovedLoadMoment moment)
        {
            juce::StringArray faults;
            const RecordingRecovery::ScopedAutomaticStartForTests start ({temporary, RecordingTakeFileAllocator::getRecordingsRoot()});

            // Before: the recovery found the capture and waits at the recordings
            // folder until the track plays it.
            auto held = std::make_shared<testing_support::HeldCall>();
            std::optional<RecordingRecovery::ScopedRecordingsHold> hold;

            if (moment == MovedLoadMoment::beforeTheMove)
                hold.emplace ([held]
                              { held->hold(); });

            auto p = movedLoadSettled(); // the first processor of the process starts the recovery
            std::shared_ptr<const SampleData> playing;
            int loads = 0;

            if (moment == MovedLoadMoment::afterTheMove)
            {
                if (!testing_support::pumpUntil ([&]
                                                 { return RecoveredRecordings::findMoved (capture) != juce::File(); },
                                                 movedLoadBoundMs))
                    endWith (faultsFile (2), {"the recovery moved nothing"});

                state_test::load (*p, readState (1));
            }
            else
            {
                if (!held->entered.wait (movedLoadBoundMs))
                    endWith (faultsFile (2), {"the recovery never reached the recordings folder"});

                state_test::load (*p, readState (1));

                if (!testing_support::pumpUntil ([&]
                                                 { return movedLoadPlaysFrom (*p, capture); },
                                                 movedLoadBoundMs))
                    endWith (faultsFile (2), {"the state did not load from the temporary folder"});

                playing = p->getTrack (1).getSampleReader().getSample();
                loads = p->getTrack (1).getLoadGeneration();
                held->released.signal();
            }

            const auto moved = [&]
            { return RecoveredRecordings::findMoved (capture); };

            if (!testing_support::pumpUntil ([&]
                                             { return moved() != juce::File() && movedLoadPlaysFrom (*p, moved()); },
                                             movedLoadBoundMs))
                endWith (faultsFile (2), {"the track does not play it from its new place: " + p->getTrack (1).getLocation().toString()});

            faults.addArray (movedLoadFaults (*p, moved()));

            if (movedLoadSteps (*p) != 0)
                faults.add ("the undo history holds a step");

            if (playing != nullptr && (p->getTrack (1).getSampleReader().getSample() != playing || p->getTrack (1).getLoadGeneration() != loads))
                faults.add ("the track loaded it again");

            const auto saved = state_test::save (*p);

            if (!stateFile (2).replaceWithData (saved.getData(), saved.getSize()) || !movedFile().replaceWithText (moved().getFullPathName()))
                std::exit (8);

            p.reset();
            hold.reset();
            endWith (faultsFile (2), faults);
        }

        /** A third start, whose recovery has nothing to move: the state the
            second saved, or the session's, which names the former place. */
        [[noreturn]] void startOnceMore (MovedLoadThird third)
        {
            const juce::File moved (movedFile().loadFileAsString());

            if (third == MovedLoadThird::savedState)
            {
                auto p = movedLoadSettled();
                state_test::load (*p, readState (2));

                if (!testing_support::pumpUntil ([&]
                                                 { return movedLoadPlaysFrom (*p, moved) || p->getTrack (1).isSampleMissing(); },
                                                 movedLoadBoundMs))
                    endWith (faultsFile (3), {"the state did not load"});

                endOnceMore (p, moved);
            }

            // This start's recovery reads what the second kept; later: held at
            // the kept folder, where the state's load reads it first.
            const RecordingRecovery::ScopedAutomaticStartForTests start ({temporary, RecordingTakeFileAllocator::getRecordingsRoot()});
            auto held = std::make_shared<testing_support::HeldCall>();
            std::optional<RecoveredRecordings::ScopedKeptFolderHold> hold;

            if (third == MovedLoadThird::oldStateKeptLater)
                hold.emplace ([held]
                              { held->hold(); });

            auto p = movedLoadSettled(); // starts the recovery
            const auto fail = [&] (const juce::String& fault)
            {
                held->released.signal();
                endWith (faultsFile (3), {fault});
            };

            if (third == MovedLoadThird::oldStateKeptFirst)
            {
                if (!testing_support::pumpUntil ([&]
                                                 { return RecoveredRecordings::findMoved (capture) == moved; },
                                                 movedLoadBoundMs))
                    fail ("the kept move was not read");

                state_test::load (*p, readState (1));
            }
            else
            {
                if (!held->entered.wait (movedLoadBoundMs))
                    fail ("the recovery never reached the kept folder");

                state_test::load (*p, readState (1));

                // The load finds the file gone and reads the move the second
                // kept itself, while the recovery's read is still held.
                if (!testing_support::pumpUntil ([&]
                                                 { return movedLoadPlaysFrom (*p, moved); },
                                                 movedLoadBoundMs))
                    fail ("the load did not follow the kept move: " + p->getTrack (1).getLocation().toString());

                held->released.signal();
            }

            if (!testing_support::pumpUntil ([&]
                                             { return movedLoadPlaysFrom (*p, moved); },
                                             movedLoadBoundMs))
                fail ("the track does not play it from its new place: " + p->getTrack (1).getLocation().toString());

            endOnceMore (p, moved);
        }

        /** Writes what is wrong with the third start's track playing the capture from moved. */
        [[noreturn]] void endOnceMore (std::unique_ptr<VornakiteAudioProcessor>& p, const juce::File& moved)
        {
            auto faults = movedLoadFaults (*p, moved);

            if (movedLoadSteps (*p) != 0)
                faults.add ("the undo history holds a step");

            p.reset();
            endWith (faultsFile (3), faults);
        }
    };
} // namespace

TEST_P (RecoveredRecordingProcesses, TheNextStartsPlayTheRecordingFromItsNewPlaceAndSaveThatPlace)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto& c = GetParam();

    EXPECT_EXIT (startAgain (c.moment), ::testing::ExitedWithCode (0), "");
    EXPECT_EQ (faultsFile (2).loadFileAsString(), "");

    // The capture lies beside the takes now, and only there.
    const juce::File moved (movedFile().loadFileAsString());
    EXPECT_TRUE (moved.existsAsFile());
    EXPECT_TRUE (moved.isAChildOf (base.getChildFile ("data")));
    EXPECT_FALSE (capture.exists());

    // The move is kept in the test's user data folder, where the next start reads it.
    const auto kept = RecoveredRecordings::getKeptFolder();
    EXPECT_TRUE (kept.isAChildOf (base.getChildFile ("data")));
    EXPECT_EQ (kept.getNumberOfChildFiles (juce::File::findFiles, "*.xml"), 1);

    EXPECT_EXIT (startOnceMore (c.third), ::testing::ExitedWithCode (0), "");
    EXPECT_EQ (faultsFile (3).loadFileAsString(), "");
}

INSTANTIATE_TEST_SUITE_P (Moments, RecoveredRecordingProcesses,
                          ::testing::Values (MovedLoadCase{"LoadedAfterTheMove", MovedLoadMoment::afterTheMove, MovedLoadThird::savedState},
                                             MovedLoadCase{"LoadedBeforeTheMove", MovedLoadMoment::beforeTheMove, MovedLoadThird::savedState},
                                             MovedLoadCase{"OldStateLoadedOnceTheKeptMoveWasRead", MovedLoadMoment::afterTheMove, MovedLoadThird::oldStateKeptFirst},
                                             MovedLoadCase{"OldStateLoadedBeforeTheKeptMoveWasRead", MovedLoadMoment::afterTheMove, MovedLoadThird::oldStateKeptLater}),
                          [] (const ::testing::TestParamInfo<MovedLoadCase>& c)
                          { return std::string (c.param.name); });
