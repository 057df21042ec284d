#pragma once

// The fixture of the tests of a take kept where it lies, in the temporary
// folder, that its track plays (RecordingKeptTakeHeldTest.cpp,
// RecordingKeptTakeAskedForTest.cpp): it records the take with the
// recordings folder failing, and plays another process's start in a child.

#include "RecordingFixture.h"

#include "common/Identifiers.h"
#include "core/RecordingFailureReport.h"
#include "engine/ClipData.h"
#include "engine/recording/RecordingTakeFileAllocator.h"
#include "engine/recovery/RecordingRecovery.h"
#include "support/RecordingFaults.h"

#include <cstdlib>

namespace keptTakeHeld
{
    using namespace recordingTests;

    inline constexpr int heldTakeBoundMs = 20000;

    /** The environment variable through which a child process finds the test's folders. */
    inline constexpr const char* heldTakeFolderVariable = "DRAVOLUNE_TEST_HELD_KEPT_TAKE_FOLDER";

    /** The path of the file track 1's sample node names in a saved state. */
    inline juce::String heldTakeSavedPath (VornakiteAudioProcessor& p)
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
    struct KeptTakeHeldFixture : RecordingFixture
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

        /** Track 1 records with the recordings folder failing (no folder):
            its take keeps its input where it lies, and the track plays it. */
        void recordKeptTake (juce::File& kept)
        {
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
            ASSERT_EQ (juce::File (processor.getTrack (1).getLocation().path), kept);
        }

        /** Whether track 1 plays file's audio, all of it loaded and none missing. */
        bool playsWhole (const juce::File& file)
        {
            const auto& track = processor.getTrack (1);
            const auto sample = track.getSampleReader().getSample();
            return juce::File (track.getLocation().path) == file && !track.isLoading() && !track.isSampleMissing() && sample != nullptr && sample->buffer.getNumSamples() > (int) (0.4 * sampleRate);
        }
    };

} // namespace keptTakeHeld
