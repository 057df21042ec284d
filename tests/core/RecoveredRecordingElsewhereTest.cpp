// A project plays a take's recorded input kept where it lay, in the
// temporary folder, and held by this process while a track plays it. The
// project is replaced (another state loaded, its sample removed or another
// chosen, its load undone): no track plays the capture now, its hold goes,
// and another process's start (a child process) moves it beside the takes
// and keeps the move in the user data folder. When the project comes back
// in this process (loaded again, undone or redone to), its load finds the
// file gone and reads the moves kept since: the track plays the capture
// from its new place, frame for frame, nothing is listed missing, the next
// save names that place, and the undo history is as the undo or redo left
// it. A choice of another sample that fails leaves the track playing the
// capture, and the capture held: another process's recovery leaves it
// where it lies; a choice that plays lets go of it.

#include "StateTestSupport.h"

#include "common/Identifiers.h"
#include "engine/ClipData.h"
#include "engine/recording/RecordingOwnership.h"
#include "engine/recording/RecordingTakeFileAllocator.h"
#include "engine/recording/TakeCapture.h"
#include "engine/recording/TrackPlayedFiles.h"
#include "engine/recovery/RecordingRecovery.h"
#include "engine/recovery/RecoveredRecordings.h"
#include "support/HeldCalls.h"
#include "support/LeftCaptures.h"
#include "support/TestFolder.h"
#include "support/UntoldRecordings.h"

#include <cstdlib>
#include <memory>

namespace
{
    constexpr double elsewhereRate = 48000.0;
    constexpr juce::int64 elsewhereFrames = 24000;
    constexpr int elsewhereBoundMs = 20000;

    /** The environment variable through which a child process finds the folder its test made. */
    constexpr const char* elsewhereFolderVariable = "DRAVOLUNE_TEST_MOVED_ELSEWHERE_FOLDER";

    SampleLocation elsewhereLocationOf (const juce::File& file)
    {
        return SampleLocation (SampleLocation::file, {}, file.getFullPathName());
    }

    /** The location track 1's "Sample" node names in a tree. */
    juce::String elsewhereNamedIn (const juce::ValueTree& root)
    {
        return ClipData::findSampleNode (root.getChildWithName (IDs::Tracks), 1)[IDs::location].toString();
    }

    /** Whether track 1 holds a sample that came from file (its location, all of it loaded). */
    bool elsewherePlaysFrom (VornakiteAudioProcessor& p, const juce::File& file)
    {
        const auto& track = p.getTrack (1);
        const auto sample = track.getSampleReader().getSample();
        return juce::File (track.getLocation().path) == file && !track.isLoading() && sample != nullptr && sample->buffer.getNumSamples() > 0;
    }

    /** Whether a recovery would find file held by a live process (this
        process's own hold conflicts alike). */
    bool elsewhereIsHeld (const juce::File& file)
    {
        std::shared_ptr<RecordingOwnership> taken;
        return RecordingOwnership::tryTakeLeftBehind (file, taken) == RecordingOwnership::Found::heldElsewhere;
    }

    /** Counts the failed loads track 1 announces (each would list it missing). */
    struct ElsewhereFailures : TapeTrack::Listener
    {
        void sampleLoadingFailed (TapeTrack&, const juce::String&) override { ++count; }
        int count = 0;
    };

    /** The history's steps, both ways. */
    juce::String elsewhereHistory (VornakiteAudioProcessor& p)
    {
        auto& undo = p.getUndoManager();
        return "undo [" + undo.getUndoDescriptions().joinIntoString ("|") + "] redo [" + undo.getRedoDescriptions().joinIntoString ("|") + "]";
    }

    /**
        A take's capture, kept where it lies in a temporary folder of the
        test's own and held as the capture writer holds it, and a processor
        as a host makes it. A child process (the test's body run again up to
        its statement, which finds the folder through the environment and
        skips every step before) plays another process's start: its
        recovery runs on that temporary folder and the test's recordings.
    */
    struct MovedElsewhereFixture : ::testing::Test
    {
        const bool inChild = std::getenv (elsewhereFolderVariable) != nullptr;
        const juce::File base = makeBase();
        DataFolders::ScopedOverride dataFolders{base.getChildFile ("data")};
        juce::File temporary = base.getChildFile ("tmp");
        juce::File outcomeFile = base.getChildFile ("outcome");

        // A name of its own each run: what this process learned of an
        // earlier run's capture never answers for this one.
        juce::File capture = temporary.getChildFile ("Dravolune recording " + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8) + ".wav");
        std::shared_ptr<RecordingOwnership> keptHold; // the kept capture's, until a track takes it

        static juce::File makeBase()
        {
            if (const char* inherited = std::getenv (elsewhereFolderVariable))
                return juce::File (inherited);

            const auto made = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("moved elsewhere", "", false);
            made.createDirectory();
            ::setenv (elsewhereFolderVariable, made.getFullPathName().toRawUTF8(), 1);
            return made;
        }

        void SetUp() override
        {
            if (!inChild)
                testing_support::takeAllUntold();
        }

        void TearDown() override
        {
            if (inChild)
                return;

            // The child's recovery kept its move untold: no later test tells it.
            testing_support::takeAllUntold();
            ::unsetenv (elsewhereFolderVariable);
            testing_support::putAwayFolder (base);
        }

        /** The take's capture, kept where it lies and read back: its hold
            waits for the track that takes it (playKept()). */
        void keepCapture()
        {
            ASSERT_TRUE (temporary.createDirectory().wasOk());
            juce::String failure;
            auto hold = RecordingOwnership::createHeld (capture, failure);
            ASSERT_NE (hold, nullptr) << failure;

            const auto bytes = testing_support::leftCapture (2, elsewhereRate, elsewhereFrames, true);
            ASSERT_TRUE (capture.appendData (bytes.getData(), bytes.getSize()));

            TakeCapture take (capture, elsewhereFrames, 0.0, elsewhereFrames, std::move (hold));
            auto kept = take.keepAsTake ({});
            ASSERT_EQ (kept.file, capture);
            ASSERT_FALSE (kept.besideRecordings);
            ASSERT_NE (kept.hold, nullptr);
            keptHold = std::move (kept.hold);
        }

        /** Track 1 takes the kept capture, then its hold, in the order the
            track that recorded it does (once it plays the file:
            TrackSampleLoader::setLoadedSample(); the recorder's own path is
            RecordingKeptTakeHeld's). */
        bool playKept (VornakiteAudioProcessor& p)
        {
            if (!choose (p, capture))
                return false;

            TrackPlayedFiles::holdWhilePlayed (capture.getFullPathName(), std::move (keptHold));
            return true;
        }

        /** A processor as a host makes it: prepared, its first scan and update run, its history empty. */
        static std::unique_ptr<VornakiteAudioProcessor> makeProcessor()
        {
            auto p = std::make_unique<VornakiteAudioProcessor>();
            state_test::settle (*p);
            p->getUndoManager().clearUndoHistory();
            return p;
        }

        /** A user's choice of file for track 1; true once its sample is in. */
        static bool choose (VornakiteAudioProcessor& p, const juce::File& file)
        {
            p.loadSample (1, elsewhereLocationOf (file));
            return testing_support::pumpUntil ([&]
                                               { return elsewherePlaysFrom (p, file); },
                                               elsewhereBoundMs);
        }

        /** The child: another process's start, whose recovery runs on the
            test's folders; writes what it did for the test to read. */
        [[noreturn]] void recoverInAnotherProcess() const
        {
            const auto outcome = RecordingRecovery::run ({temporary, RecordingTakeFileAllocator::getRecordingsRoot()});
            juce::StringArray lines;
            lines.add ("recovered " + juce::String ((int) outcome.recovered.size()) + ", held elsewhere " + juce::String (outcome.heldElsewhere) + ", failed " + juce::String (outcome.failed));

            for (const auto& file : outcome.recovered)
                lines.add (file.getFullPathName());

            std::exit (outcomeFile.replaceWithText (lines.joinIntoString ("\n")) ? 0 : 9);
        }

        juce::StringArray readOutcome() const { return juce::StringArray::fromLines (outcomeFile.loadFileAsString()); }

        /** What is wrong with track 1 playing the capture from place (none: nothing),
            the next save included: its audio is the capture's frames, nothing is
            missing, and the track, the tree and the save name place. */
        static juce::StringArray faultsPlaying (VornakiteAudioProcessor& p, const juce::File& place)
        {
            juce::StringArray faults;
            const auto& track = p.getTrack (1);
            const auto expected = elsewhereLocationOf (place).toString();

            if (track.getLocation().toString() != expected)
                faults.add ("the track's location is " + track.getLocation().toString());

            if (track.isSampleMissing() || p.getOverlayPage() == (int) VornakiteAudioProcessor::missingSamplesPage)
                faults.add ("the sample is listed missing");

            if (const auto named = elsewhereNamedIn (p.getParameterTree().state); named != expected)
                faults.add ("the tree names " + named);

            const auto saved = state_test::unwrap (state_test::save (p));

            if (const auto named = saved != nullptr ? elsewhereNamedIn (juce::ValueTree::fromXml (*saved)) : juce::String ("no state"); named != expected)
                faults.add ("the save names " + named);

            const auto sample = track.getSampleReader().getSample();

            if (sample == nullptr || sample->buffer.getNumChannels() != 2 || sample->buffer.getNumSamples() != (int) elsewhereFrames)
            {
                faults.add ("the track's sample is not the capture's " + juce::String (elsewhereFrames) + " frames");
                return faults;
            }

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < (int) elsewhereFrames; ++i)
                    if (sample->buffer.getSample (ch, i) != (float) testing_support::leftCaptureSample (i, ch) / 32768.0f)
                    {
                        faults.add ("frame " + juce::String (i) + " of channel " + juce::String (ch) + " is not the capture's");
                        return faults;
                    }

            return faults;
        }
    };

    //==============================================================================
    /** How the project goes, and how it comes back once the capture moved. */
    enum class ElsewhereReturn
    {
        loadedAgain,           // another state (the one from before the take) is loaded, then the saved project
        undoneAfterRemoval,    // REMOVE SAMPLE, then UNDO
        undoneAfterAnotherOne, // another sample chosen, then UNDO
        redoneAfterUndo        // its "Load Sample" undone, then REDO
    };

    struct ElsewhereReturnCase
    {
        const char* name;
        ElsewhereReturn way;
    };

    void PrintTo (const ElsewhereReturnCase& c, std::ostream* os) { *os << c.name; }

    struct MovedElsewhereReturn : MovedElsewhereFixture,
                                  ::testing::WithParamInterface<ElsewhereReturnCase>
    {
    };
} // namespace

TEST_P (MovedElsewhereReturn, TheProjectPlaysTheCaptureFromWhereAnotherProcessMovedItAndSavesThatPlace)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto way = GetParam().way;
    std::unique_ptr<VornakiteAudioProcessor> p;
    juce::MemoryBlock before, project;

    if (!inChild)
    {
        ASSERT_NO_FATAL_FAILURE (keepCapture());
        p = makeProcessor();
        before = state_test::save (*p);
        ASSERT_TRUE (playKept (*p));
        project = state_test::save (*p);
        ASSERT_TRUE (elsewhereIsHeld (capture)) << "the track plays the capture: it is held";

        switch (way)
        {
            case ElsewhereReturn::loadedAgain:
                state_test::load (*p, before);
                break;
            case ElsewhereReturn::undoneAfterRemoval:
                p->removeSample (1);
                break;
            case ElsewhereReturn::undoneAfterAnotherOne:
            {
                const auto other = base.getChildFile ("Another.wav");
                const auto tone = testing_support::makeToneWav();
                ASSERT_TRUE (other.replaceWithData (tone.getData(), tone.getSize()));
                ASSERT_TRUE (choose (*p, other));
                break;
            }
            case ElsewhereReturn::redoneAfterUndo:
                ASSERT_TRUE (p->getUndoManager().undo());
                break;
        }

        // No track plays it: the hold goes.
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return !p->getTrack (1).isLoading() && !elsewhereIsHeld (capture); },
                                                 elsewhereBoundMs));
    }

    EXPECT_EXIT (recoverInAnotherProcess(), ::testing::ExitedWithCode (0), "");
    const auto outcome = readOutcome();
    ASSERT_EQ (outcome.size(), 2) << outcome.joinIntoString ("\n");
    const juce::File moved (outcome[1]);
    ASSERT_TRUE (moved.existsAsFile()) << outcome.joinIntoString ("\n");
    ASSERT_FALSE (capture.exists());

    // This process knows nothing of the move yet: only the entry the other kept tells it.
    ASSERT_EQ (RecoveredRecordings::findMoved (capture), juce::File());

    ElsewhereFailures failures;
    p->getTrack (1).addListener (&failures);

    switch (way)
    {
        case ElsewhereReturn::loadedAgain:
            state_test::load (*p, project);
            break;
        case ElsewhereReturn::undoneAfterRemoval:
        case ElsewhereReturn::undoneAfterAnotherOne:
            ASSERT_TRUE (p->getUndoManager().undo());
            break;
        case ElsewhereReturn::redoneAfterUndo:
            ASSERT_TRUE (p->getUndoManager().redo());
            break;
    }

    const auto history = elsewhereHistory (*p);
    const auto followed = testing_support::pumpUntil ([&]
                                                      { return elsewherePlaysFrom (*p, moved) && elsewhereNamedIn (p->getParameterTree().state) == elsewhereLocationOf (moved).toString(); },
                                                      elsewhereBoundMs);
    p->getTrack (1).removeListener (&failures);
    ASSERT_TRUE (followed) << "track 1 names " << p->getTrack (1).getLocation().toString() << ", the tree " << elsewhereNamedIn (p->getParameterTree().state);

    EXPECT_EQ (faultsPlaying (*p, moved).joinIntoString ("\n"), "");
    EXPECT_EQ (failures.count, 0) << "the load was announced failed";
    EXPECT_EQ (elsewhereHistory (*p), history);
    EXPECT_EQ (RecoveredRecordings::findMoved (capture), moved);
    p.reset();
}

INSTANTIATE_TEST_SUITE_P (Ways, MovedElsewhereReturn,
                          ::testing::Values (ElsewhereReturnCase{"LoadedAgain", ElsewhereReturn::loadedAgain},
                                             ElsewhereReturnCase{"UndoneAfterItsRemoval", ElsewhereReturn::undoneAfterRemoval},
                                             ElsewhereReturnCase{"UndoneAfterAnotherChoice", ElsewhereReturn::undoneAfterAnotherOne},
                                             ElsewhereReturnCase{"RedoneAfterItsLoadWasUndone", ElsewhereReturn::redoneAfterUndo}),
                          [] (const ::testing::TestParamInfo<ElsewhereReturnCase>& c)
                          { return std::string (c.param.name); });

//==============================================================================
namespace
{
    /** What the user chooses for the track that plays the capture. */
    enum class ElsewhereChoice
    {
        gone,     // a file that is no longer there
        notAudio, // a file that holds no audio
        tooShort, // audio shorter than the shortest clip
        plays     // a file that plays
    };

    struct ElsewhereChoiceCase
    {
        const char* name;
        ElsewhereChoice choice;
        bool keepsTheCapture; // the track plays the capture still, and holds it
    };

    void PrintTo (const ElsewhereChoiceCase& c, std::ostream* os) { *os << c.name; }

    struct MovedElsewhereChoice : MovedElsewhereFixture,
                                  ::testing::WithParamInterface<ElsewhereChoiceCase>
    {
        /** The file the case chooses. */
        juce::File makeChoice (ElsewhereChoice choice) const
        {
            const auto file = base.getChildFile ("Chosen.wav");

            switch (choice)
            {
                case ElsewhereChoice::gone:
                    break;
                case ElsewhereChoice::notAudio:
                    EXPECT_TRUE (file.replaceWithText ("no audio here"));
                    break;
                case ElsewhereChoice::tooShort:
                {
                    const auto bytes = testing_support::leftCapture (2, elsewhereRate, 48, true);
                    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
                    break;
                }
                case ElsewhereChoice::plays:
                {
                    const auto tone = testing_support::makeToneWav();
                    EXPECT_TRUE (file.replaceWithData (tone.getData(), tone.getSize()));
                    break;
                }
            }

            return file;
        }
    };
} // namespace

TEST_P (MovedElsewhereChoice, AChoiceThatFailsKeepsTheCaptureItsTrackPlaysHeldFromAnotherProcess)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto& c = GetParam();
    std::unique_ptr<VornakiteAudioProcessor> p;

    if (!inChild)
    {
        ASSERT_NO_FATAL_FAILURE (keepCapture());
        p = makeProcessor();
        ASSERT_TRUE (playKept (*p));
        const auto playing = p->getTrack (1).getSampleReader().getSample();

        const auto chosen = makeChoice (c.choice);
        p->loadSample (1, elsewhereLocationOf (chosen));

        if (c.keepsTheCapture)
        {
            ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                     { return !p->getTrack (1).isLoading() && p->getTrack (1).isSampleMissing(); },
                                                     elsewhereBoundMs));
            EXPECT_EQ (p->getTrack (1).getSampleReader().getSample(), playing) << "the track no longer plays the capture";
            EXPECT_EQ (elsewhereNamedIn (p->getParameterTree().state), elsewhereLocationOf (capture).toString());
        }
        else
        {
            ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                     { return elsewherePlaysFrom (*p, chosen); },
                                                     elsewhereBoundMs));
        }

        EXPECT_EQ (elsewhereIsHeld (capture), c.keepsTheCapture);
    }

    EXPECT_EXIT (recoverInAnotherProcess(), ::testing::ExitedWithCode (0), "");
    const auto outcome = readOutcome();

    if (c.keepsTheCapture)
    {
        EXPECT_EQ (outcome.joinIntoString ("\n"), juce::String ("recovered 0, held elsewhere 1, failed 0"));
        EXPECT_TRUE (capture.existsAsFile());
        EXPECT_EQ (p->getTrack (1).getSampleReader().getSample()->buffer.getNumSamples(), (int) elsewhereFrames);
    }
    else
    {
        EXPECT_EQ (outcome[0], juce::String ("recovered 1, held elsewhere 0, failed 0"));
        EXPECT_FALSE (capture.exists());
    }

    p.reset();
}

INSTANTIATE_TEST_SUITE_P (Choices, MovedElsewhereChoice,
                          ::testing::Values (ElsewhereChoiceCase{"AFileThatIsGone", ElsewhereChoice::gone, true},
                                             ElsewhereChoiceCase{"AFileThatHoldsNoAudio", ElsewhereChoice::notAudio, true},
                                             ElsewhereChoiceCase{"AudioShorterThanTheShortestClip", ElsewhereChoice::tooShort, true},
                                             ElsewhereChoiceCase{"AFileThatPlaysLetsGoOfIt", ElsewhereChoice::plays, false}),
                          [] (const ::testing::TestParamInfo<ElsewhereChoiceCase>& c)
                          { return std::string (c.param.name); });
