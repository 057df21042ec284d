// A take whose recordings folder fails keeps its recorded input where it
// lies, in the temporary folder, and its track plays it from there, all
// through the recorder's own path. The process holds that file for as long
// as the track plays it: another process's start (a child process running
// its recovery on the same folders, the recordings folder working again by
// then) leaves it where it is, and the track, the saved state and the
// failure's notice go on naming a file that is there. Once the track plays
// something else, the hold goes, and the next start brings the file back
// as a take. A track that comes back to the take by any other path (a redo,
// an undo back to it, the state loaded again, a cassette's load undone or a
// cassette that names it, a find after a failed choice) holds it again as
// its audio goes in, and another process's start leaves it too.

#include "KeptTakeHeldFixture.h"

#include "engine/recording/TrackPlayedFiles.h"
#include "views/MissingSamplesComponent.h"
#include "widgets/EditorDefaultLookAndFeel.h"
#include "widgets/GUIAssets.h"

using namespace keptTakeHeld;

namespace
{
    /** What track 1 plays once it moves on from the kept take. */
    enum class HeldTakeMoveOn
    {
        anotherSample,      // a sample of its own is loaded
        sampleRemoved,      // REMOVE SAMPLE
        earlierStateLoaded, // the state saved before the take is loaded
    };

    struct HeldTakeCase
    {
        const char* name;
        HeldTakeMoveOn way;
    };

    void PrintTo (const HeldTakeCase& c, std::ostream* os) { *os << c.name; }

    struct RecordingKeptTakeHeld : KeptTakeHeldFixture,
                                   ::testing::WithParamInterface<HeldTakeCase>
    {
    };
} // namespace

TEST_P (RecordingKeptTakeHeld, AnotherProcessStartingLeavesItWhileItsTrackPlaysIt)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    auto& track = processor.getTrack (1);
    const auto holdsBefore = TrackPlayedFiles::countHolds();
    juce::MemoryBlock beforeTheTake;
    juce::File kept;

    if (!inChild)
    {
        processor.getStateInformation (beforeTheTake);

        // The recordings folder is no folder: the take keeps its input where it lies.
        ASSERT_NO_FATAL_FAILURE (recordKeptTake (kept));

        // The track plays it, and holds it while it does (nothing else does: every pass is gone).
        const auto sample = track.getSampleReader().getSample();
        ASSERT_NE (sample, nullptr);
        EXPECT_GT (sample->buffer.getNumSamples(), (int) (0.4 * sampleRate));
        EXPECT_EQ (TrackPlayedFiles::countPlaying (kept.getFullPathName()), 1);
        EXPECT_EQ (TrackPlayedFiles::countHolds(), holdsBefore + 1);

        // The recordings folder works again: a start could move the take there.
        ASSERT_TRUE (getRecordingsFolder().deleteFile());
    }

    // Another process starts while the track plays the take: it leaves it where it is.
    auto outcome = startAnotherProcess();

    if (!inChild)
    {
        SCOPED_TRACE (outcome.joinIntoString ("\n"));
        ASSERT_GE (outcome.size(), 1) << "the child wrote nothing";
        EXPECT_TRUE (outcome[0].startsWith ("recovered 0,"));
        EXPECT_TRUE (kept.existsAsFile());
        EXPECT_TRUE (getRecordingsFolder().findChildFiles (juce::File::findFiles, true).isEmpty());

        // The track, and the state a host saves, still name the kept take, which is there.
        EXPECT_EQ (juce::File (track.getLocation().path), kept);
        EXPECT_EQ (heldTakeSavedPath (processor), kept.getFullPathName());
        EXPECT_EQ (TrackPlayedFiles::countHolds(), holdsBefore + 1);

        // The track moves on: no track plays the take, and the hold goes.
        switch (GetParam().way)
        {
            case HeldTakeMoveOn::anotherSample:
                loadTone (1, 1.0);
                break;
            case HeldTakeMoveOn::sampleRemoved:
                processor.removeSample (1);
                break;
            case HeldTakeMoveOn::earlierStateLoaded:
                processor.setStateInformation (beforeTheTake.getData(), (int) beforeTheTake.getSize());
                break;
        }

        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return !track.isLoading() && TrackPlayedFiles::countPlaying (kept.getFullPathName()) == 0; },
                                                 heldTakeBoundMs))
            << "track 1 plays " << track.getLocation().toString();
        EXPECT_NE (juce::File (track.getLocation().path), kept);
        EXPECT_EQ (TrackPlayedFiles::countHolds(), holdsBefore);
    }

    // The next start takes it: it becomes a take beside the others.
    outcome = startAnotherProcess();

    if (!inChild)
    {
        SCOPED_TRACE (outcome.joinIntoString ("\n"));
        ASSERT_EQ (outcome.size(), 2);
        EXPECT_TRUE (outcome[0].startsWith ("recovered 1,"));
        EXPECT_FALSE (kept.exists());
        const juce::File take (outcome[1]);
        EXPECT_TRUE (take.existsAsFile());
        EXPECT_TRUE (take.isAChildOf (getRecordingsFolder()));
    }
}

INSTANTIATE_TEST_SUITE_P (MovesOn, RecordingKeptTakeHeld,
                          ::testing::Values (HeldTakeCase{"ToAnotherSample", HeldTakeMoveOn::anotherSample},
                                             HeldTakeCase{"ToNoSample", HeldTakeMoveOn::sampleRemoved},
                                             HeldTakeCase{"ToAnEarlierState", HeldTakeMoveOn::earlierStateLoaded}),
                          [] (const ::testing::TestParamInfo<HeldTakeCase>& c)
                          { return std::string (c.param.name); });

//==============================================================================
namespace
{
    /** How track 1 leaves the kept take it plays. */
    enum class HeldTakeAway
    {
        takeUndone,         // UNDO of "Record Audio"
        anotherChosen,      // another sample chosen ("Load Sample")
        earlierStateLoaded, // the state saved before the take is loaded
        cassetteLoaded,     // a cassette written with the take is loaded: the track plays the copy inside it
        sampleRemoved,      // REMOVE SAMPLE
        failedChoice,       // a choice of a file that is gone: the track plays the take on
        undoneThenFailed    // UNDO of "Record Audio", then a choice of a file that is gone
    };

    /** How track 1 comes back to the kept take. */
    enum class HeldTakeBack
    {
        redo,              // REDO
        undo,              // UNDO
        takesStateLoaded,  // the state saved with the take is loaded
        cassetteNamingIt,  // a cassette whose patch names the kept take's file
        foundOnMissingPage // "Find" on the missing-samples page picks the kept take
    };

    struct PlayedAgainCase
    {
        const char* name;
        HeldTakeAway away;
        HeldTakeBack back;
    };

    void PrintTo (const PlayedAgainCase& c, std::ostream* os) { *os << c.name; }

    struct RecordingKeptTakePlayedAgain : KeptTakeHeldFixture,
                                          ::testing::WithParamInterface<PlayedAgainCase>
    {
        EditorDefaultLookAndFeel::Scope fonts;
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};

        /** A cassette whose patch is the processor's tree as it is now, its
            samples named where they lie (a cassette another program wrote). */
        juce::File writeCassetteNamingFiles()
        {
            const auto cassette = folders.getFile().getChildFile ("Names it.cassette");
            const auto text = processor.getParameterTree().copyState().toXmlString();
            juce::ZipFile::Builder builder;
            builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 0, "Patch.dravo", juce::Time::getCurrentTime());
            juce::FileOutputStream out (cassette);
            EXPECT_TRUE (out.openedOk());
            EXPECT_TRUE (builder.writeToStream (out, nullptr));
            return cassette;
        }
    };
} // namespace

TEST_P (RecordingKeptTakePlayedAgain, IsHeldAgainAndAnotherProcessStartingLeavesIt)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto& c = GetParam();
    auto& track = processor.getTrack (1);
    auto& undo = processor.getUndoManager();
    const auto holdsBefore = TrackPlayedFiles::countHolds();
    juce::File kept;

    if (!inChild)
    {
        juce::MemoryBlock beforeTheTake, withTheTake;
        processor.getStateInformation (beforeTheTake);
        ASSERT_NO_FATAL_FAILURE (recordKeptTake (kept));
        ASSERT_EQ (undo.getUndoDescription(), "Record Audio");
        processor.getStateInformation (withTheTake);
        const auto namingIt = c.back == HeldTakeBack::cassetteNamingIt ? writeCassetteNamingFiles() : juce::File();

        // The recordings folder works again: a start could move the take there.
        ASSERT_TRUE (getRecordingsFolder().deleteFile());

        // Track 1 leaves the take.
        const auto gone = folders.getFile().getChildFile ("Gone.wav");
        const auto chooseGone = [&]
        {
            processor.loadSample (1, {SampleLocation::file, {}, gone.getFullPathName()});
            return testing_support::pumpUntil ([&]
                                               { return !track.isLoading() && track.isSampleMissing(); },
                                               heldTakeBoundMs);
        };

        switch (c.away)
        {
            case HeldTakeAway::takeUndone:
                ASSERT_TRUE (undo.undo());
                break;
            case HeldTakeAway::anotherChosen:
            {
                const auto tone = testing_support::writeSineWav (folders.getFile().getChildFile ("Another.wav"), 440.0, 1.0, sampleRate);
                processor.loadSample (1, {SampleLocation::file, {}, tone.getFullPathName()});
                ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                         { return playsWhole (tone); },
                                                         heldTakeBoundMs));
                break;
            }
            case HeldTakeAway::earlierStateLoaded:
                processor.setStateInformation (beforeTheTake.getData(), (int) beforeTheTake.getSize());
                break;
            case HeldTakeAway::cassetteLoaded:
            {
                const auto cassette = folders.getFile().getChildFile ("With the take.cassette");
                ASSERT_TRUE (processor.writeCassette (cassette));
                ASSERT_EQ (processor.loadCassette (cassette).status, LoadResult::loaded);
                ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                         { return !track.isLoading() && track.getLocation().scheme == SampleLocation::patch; },
                                                         heldTakeBoundMs));
                EXPECT_EQ (track.getLocation().base, cassette.getFullPathName());
                EXPECT_FALSE (track.isSampleMissing());
                break;
            }
            case HeldTakeAway::sampleRemoved:
                processor.removeSample (1);
                break;
            case HeldTakeAway::failedChoice:
                ASSERT_TRUE (chooseGone());
                break;
            case HeldTakeAway::undoneThenFailed:
                ASSERT_TRUE (undo.undo());
                ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                         { return !track.isLoading() && TrackPlayedFiles::countPlaying (kept.getFullPathName()) == 0; },
                                                         heldTakeBoundMs));
                ASSERT_TRUE (chooseGone());
                break;
        }

        // A failed choice leaves the take playing, and held; any other way lets go of it.
        const auto stillPlays = c.away == HeldTakeAway::failedChoice;
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return !track.isLoading() && TrackPlayedFiles::countPlaying (kept.getFullPathName()) == (stillPlays ? 1 : 0); },
                                                 heldTakeBoundMs))
            << "track 1 names " << track.getLocation().toString();
        EXPECT_EQ (TrackPlayedFiles::countHolds(), holdsBefore + (stillPlays ? 1 : 0));
        ASSERT_TRUE (kept.existsAsFile());

        // Track 1 comes back to it.
        switch (c.back)
        {
            case HeldTakeBack::redo:
                ASSERT_TRUE (undo.redo());
                break;
            case HeldTakeBack::undo:
                ASSERT_TRUE (undo.undo());
                break;
            case HeldTakeBack::takesStateLoaded:
                processor.setStateInformation (withTheTake.getData(), (int) withTheTake.getSize());
                break;
            case HeldTakeBack::cassetteNamingIt:
                ASSERT_EQ (processor.loadCassette (namingIt).status, LoadResult::loaded);
                break;
            case HeldTakeBack::foundOnMissingPage:
            {
                MissingSamplesComponent page (processor);
                page.handleChosenFile (kept, "Find 1");
                break;
            }
        }

        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return playsWhole (kept); },
                                                 heldTakeBoundMs))
            << "track 1 names " << track.getLocation().toString();
        EXPECT_EQ (TrackPlayedFiles::countPlaying (kept.getFullPathName()), 1);
        EXPECT_EQ (TrackPlayedFiles::countHolds(), holdsBefore + 1) << "the take track 1 plays again is not held";
    }

    // Another process starts while the track plays the take: it leaves it where it is.
    auto outcome = startAnotherProcess();

    if (!inChild)
    {
        SCOPED_TRACE (outcome.joinIntoString ("\n"));
        ASSERT_GE (outcome.size(), 1) << "the child wrote nothing";
        EXPECT_TRUE (outcome[0].startsWith ("recovered 0,"));
        EXPECT_TRUE (kept.existsAsFile());
        EXPECT_TRUE (getRecordingsFolder().findChildFiles (juce::File::findFiles, true).isEmpty());

        // The track, and the state a host saves, name the take, which is there.
        EXPECT_EQ (juce::File (track.getLocation().path), kept);
        EXPECT_EQ (heldTakeSavedPath (processor), kept.getFullPathName());
        EXPECT_TRUE (playsWhole (kept));

        // No track plays it any more: the hold goes.
        processor.removeSample (1);
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return !track.isLoading() && TrackPlayedFiles::countPlaying (kept.getFullPathName()) == 0; },
                                                 heldTakeBoundMs));
        EXPECT_EQ (TrackPlayedFiles::countHolds(), holdsBefore);
    }

    // The next start takes it: it becomes a take beside the others.
    outcome = startAnotherProcess();

    if (!inChild)
    {
        SCOPED_TRACE (outcome.joinIntoString ("\n"));
        ASSERT_EQ (outcome.size(), 2);
        EXPECT_TRUE (outcome[0].startsWith ("recovered 1,"));
        EXPECT_FALSE (kept.exists());
        EXPECT_TRUE (juce::File (outcome[1]).isAChildOf (getRecordingsFolder()));
    }
}

INSTANTIATE_TEST_SUITE_P (Ways, RecordingKeptTakePlayedAgain,
                          ::testing::Values (PlayedAgainCase{"RedoneAfterItsUndo", HeldTakeAway::takeUndone, HeldTakeBack::redo},
                                             PlayedAgainCase{"UndoneBackToIt", HeldTakeAway::anotherChosen, HeldTakeBack::undo},
                                             PlayedAgainCase{"ItsStateLoadedAgain", HeldTakeAway::earlierStateLoaded, HeldTakeBack::takesStateLoaded},
                                             PlayedAgainCase{"ACassettesLoadUndone", HeldTakeAway::cassetteLoaded, HeldTakeBack::undo},
                                             PlayedAgainCase{"ACassetteThatNamesIt", HeldTakeAway::sampleRemoved, HeldTakeBack::cassetteNamingIt},
                                             PlayedAgainCase{"FoundAfterAFailedChoice", HeldTakeAway::failedChoice, HeldTakeBack::foundOnMissingPage},
                                             PlayedAgainCase{"FoundAfterAFailedChoiceOnItsUndoneTrack", HeldTakeAway::undoneThenFailed, HeldTakeBack::foundOnMissingPage}),
                          [] (const ::testing::TestParamInfo<PlayedAgainCase>& c)
                          { return std::string (c.param.name); });
