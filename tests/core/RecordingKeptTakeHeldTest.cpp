// A take whose recordings folder fails keeps its recorded input where it
// lies, in the temporary folder, and its track plays it from there, all
// through the recorder's own path. The process holds that file for as long
// as the track plays it: another process's start (a child process running
// its recovery on the same folders, the recordings folder working again by
// then) leaves it where it is, and the track, the saved state and the
// failure's notice go on naming a file that is there. Once the track plays
// something else, the hold goes, and the next start brings the file back
// as a take.

#include "RecordingFixture.h"

#include "common/Identifiers.h"
#include "core/RecordingFailureReport.h"
#include "engine/ClipData.h"
#include "engine/RecordingRecovery.h"
#include "engine/RecordingTakeFileAllocator.h"
#include "engine/TrackPlayedFiles.h"
#include "support/RecordingFaults.h"

#include <cstdlib>

using namespace recordingTests;

namespace
{
    constexpr int heldTakeBoundMs = 20000;

    /** The environment variable through which a child process finds the test's folders. */
    constexpr const char* heldTakeFolderVariable = "DRAVOLUNE_TEST_HELD_KEPT_TAKE_FOLDER";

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

    /** The path of the file track 1's sample node names in a saved state. */
    juce::String heldTakeSavedPath (VornakiteAudioProcessor& p)
    {
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());

        if (xml == nullptr)
            return "(no state)";

        const auto sample = ClipData::findSampleNode (juce::ValueTree::fromXml (*xml).getChildWithName (IDs::Tracks), 1);
        return SampleLocation::fromString (sample[IDs::location].toString()).path;
    }

    /**
        Track 1 records with the recordings folder failing, so that its take
        keeps the recorded input where it lies. A child process (the test's
        body run again up to its statement, which finds the test's folders
        through the environment and skips every step before) plays another
        process's start on the same folders: its recovery runs on the
        temporary folder and the recordings.
    */
    struct RecordingKeptTakeHeld : RecordingFixture,
                                   ::testing::WithParamInterface<HeldTakeCase>
    {
        const bool inChild = std::getenv (heldTakeFolderVariable) != nullptr;

        juce::File temporaryFolder() const { return folders.getFile().getChildFile ("tmp"); }
        juce::File outcomeFile() const { return folders.getFile().getChildFile ("outcome"); }

        /** The temporary folder in the test's own. */
        testing_support::ScopedTemporaryFolder temporary{temporaryFolder()};

        void SetUp() override
        {
            RecordingFixture::SetUp();

            if (!inChild)
                ::setenv (heldTakeFolderVariable, folders.getFile().getFullPathName().toRawUTF8(), 1);
        }

        void TearDown() override
        {
            if (!inChild)
                ::unsetenv (heldTakeFolderVariable);

            RecordingFixture::TearDown();
        }

        /** The child: another process's start, on the parent's folders (the
            same user data folder, the same temporary folder); writes what its
            recovery did for the test to read. */
        [[noreturn]] static void recoverInAnotherProcess()
        {
            const juce::File shared (std::getenv (heldTakeFolderVariable));
            const DataFolders::ScopedOverride sameHome (shared);
            const auto outcome = RecordingRecovery::run ({shared.getChildFile ("tmp"), RecordingTakeFileAllocator::getRecordingsRoot()});

            juce::StringArray lines;
            lines.add ("recovered " + juce::String ((int) outcome.recovered.size()) + ", held elsewhere " + juce::String (outcome.heldElsewhere) + ", failed " + juce::String (outcome.failed));

            for (const auto& file : outcome.recovered)
                lines.add (file.getFullPathName());

            std::exit (shared.getChildFile ("outcome").replaceWithText (lines.joinIntoString ("\n")) ? 0 : 9);
        }

        /** Runs another process's start and returns what its recovery did. */
        juce::StringArray startAnotherProcess()
        {
            outcomeFile().deleteFile();

            {
                // The child's own files go to a folder of their own, not among the captures.
                const testing_support::ScopedTemporaryFolder childsOwn (folders.getFile().getChildFile ("child"));
                EXPECT_EXIT (recoverInAnotherProcess(), ::testing::ExitedWithCode (0), "");
            }

            return juce::StringArray::fromLines (outcomeFile().loadFileAsString());
        }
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
        const auto recordings = getRecordingsFolder();
        recordings.deleteRecursively();
        ASSERT_TRUE (recordings.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (recordings.replaceWithText ("not a folder"));

        startRecording ({1});
        renderSeconds (0.5);
        stopRecordingAndWait ({1});
        ASSERT_TRUE (testing_support::pumpUntil ([this]
                                                 { return rendersSettled(); },
                                                 heldTakeBoundMs));

        const auto failures = processor.takeRecordingFailures();
        ASSERT_EQ (failures.size(), 1u);
        const auto notice = RecordingFailureReport::compose (failures);
        kept = failures[0].keptCapture;
        ASSERT_TRUE (kept.isAChildOf (temporaryFolder())) << notice;
        EXPECT_FALSE (failures[0].besideRecordings);
        EXPECT_TRUE (notice.contains ("\"" + kept.getFullPathName() + "\"")) << notice;

        // The track plays it, and holds it while it does (nothing else does: every pass is gone).
        ASSERT_EQ (juce::File (track.getLocation().path), kept);
        const auto sample = track.getSampleReader().getSample();
        ASSERT_NE (sample, nullptr);
        EXPECT_GT (sample->buffer.getNumSamples(), (int) (0.4 * sampleRate));
        EXPECT_EQ (TrackPlayedFiles::countPlaying (kept.getFullPathName()), 1);
        EXPECT_EQ (TrackPlayedFiles::countHolds(), holdsBefore + 1);

        // The recordings folder works again: a start could move the take there.
        ASSERT_TRUE (recordings.deleteFile());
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
