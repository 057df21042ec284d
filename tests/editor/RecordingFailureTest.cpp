// Takes that cannot be kept: a temporary file that cannot be opened, a disk
// that fills up, a take file that cannot be written, a writer that falls
// behind. The track keeps its clip, the failure is counted, the editor says
// which track failed and why, and no saved state refers to a missing take.

#include "core/RecordingFixture.h"

#include "support/RecordingFaults.h"
#include "widgets/GUIAssets.h"

#include <cstdlib>
#include <signal.h>
#include <sys/resource.h>
#include <thread>

using namespace recordingTests;

namespace
{
    enum class RecordingFault
    {
        captureStreamFails,
        takeStreamFails,
        unwritableTemporaryFolder,
        fileSizeLimit
    };

    struct RecordingFaultCase
    {
        RecordingFault fault;
        const char* reason; // the start of what the editor says after "Track 1 stopped recording: "
        bool renderStarted;
    };

    /** The process may not write a file beyond `bytes` while it lives; a write past it fails with EFBIG. */
    struct ScopedRecordingFileSizeLimit
    {
        explicit ScopedRecordingFileSizeLimit (rlim_t bytes)
        {
            previousHandler = ::signal (SIGXFSZ, SIG_IGN);
            ::getrlimit (RLIMIT_FSIZE, &previous);
            rlimit limited = previous;
            limited.rlim_cur = bytes;
            ::setrlimit (RLIMIT_FSIZE, &limited);
        }

        ~ScopedRecordingFileSizeLimit()
        {
            ::setrlimit (RLIMIT_FSIZE, &previous);
            ::signal (SIGXFSZ, previousHandler);
        }

        rlimit previous{};
        void (*previousHandler) (int) = nullptr;
    };

    /** Points the system's temporary folder (TMPDIR) at a path below a plain file, where nothing can be created. */
    struct ScopedUnwritableTemporaryFolder
    {
        ScopedUnwritableTemporaryFolder()
        {
            blocker.getFile().replaceWithText ("a file, not a folder");

            if (const char* value = std::getenv ("TMPDIR"))
                previous = value;

            ::setenv ("TMPDIR", blocker.getFile().getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
        }

        ~ScopedUnwritableTemporaryFolder()
        {
            if (previous.has_value())
                ::setenv ("TMPDIR", previous->c_str(), 1);
            else
                ::unsetenv ("TMPDIR");
        }

        juce::TemporaryFile blocker;
        std::optional<std::string> previous;
    };

    juce::String recordingFailureAlertText (juce::Component& root)
    {
        std::function<juce::AlertWindow*(juce::Component&)> find = [&] (juce::Component& c) -> juce::AlertWindow*
        {
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (&c))
                return alert;

            for (auto* child : c.getChildren())
                if (auto* alert = find (*child))
                    return alert;

            return nullptr;
        };

        auto* alert = find (root);
        return alert != nullptr ? alert->getDescription() : juce::String();
    }

    /** Every take file the saved state names exists and reads back whole; the number of them. */
    int countWholeTakesInSavedState (VornakiteAudioProcessor& processor)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        EXPECT_NE (xml, nullptr);

        if (xml == nullptr)
            return -1;

        int takes = 0;
        std::function<void (const juce::XmlElement&)> visit = [&] (const juce::XmlElement& e)
        {
            for (int i = 0; i < e.getNumAttributes(); ++i)
            {
                const auto value = e.getAttributeValue (i);

                if (!value.endsWithIgnoreCase (".flac"))
                    continue;

                // A sample location, or a plain path.
                const auto location = SampleLocation::fromString (value);
                const auto path = location.scheme == SampleLocation::file ? location.path : value;
                const auto take = readAll (juce::File (path));
                EXPECT_GT (take.getNumSamples(), 0) << value;
                ++takes;
            }

            for (auto* child : e.getChildIterator())
                visit (*child);
        };

        visit (*xml);
        return takes;
    }

    struct RecordingFailure : RecordingFixture,
                              ::testing::WithParamInterface<RecordingFaultCase>
    {
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};

        void resetEvents()
        {
            for (auto& e : events)
                e.started = e.finished = e.renderStarted = e.renderFinished = e.loadFailed = 0;
        }

        /** Stops recording and waits until track 1's take has ended, kept or failed. */
        void stopAndWaitForTrackOne()
        {
            processor.getTransport().toggleRecord (true);

            for (int i = 0; i < 1000 && (events[0].finished < 1 || processor.isTrackRecording (1)); ++i)
            {
                testing_support::runMessageLoop (10);
                renderBlock (false);
            }

            ASSERT_GE (events[0].finished, 1);
            ASSERT_FALSE (processor.isTrackRecording (1));
        }

        juce::Array<juce::File> takeFiles() const
        {
            return getRecordingsFolder().findChildFiles (juce::File::findFiles, true, "Take *.flac");
        }
    };
} // namespace

TEST_P (RecordingFailure, TrackKeepsItsClipCountsTheFailureAndTheEditorSaysWhy)
{
    const auto& c = GetParam();

    // A first take that works: the clip the failed one must leave alone.
    startRecording ({1});
    renderSeconds (1.0);
    stopRecordingAndWait ({1});

    auto& track = processor.getTrack (1);
    const auto firstTake = takeFileOf (1);
    ASSERT_TRUE (firstTake.existsAsFile());
    const auto start = track.getStart(), end = track.getEnd();
    ASSERT_EQ (track.getFailedTakeCount(), 0);
    resetEvents();

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    {
        std::optional<testing_support::ScopedFailingRecordingStreams> failingStreams;
        std::optional<ScopedUnwritableTemporaryFolder> unwritable;
        std::optional<ScopedRecordingFileSizeLimit> sizeLimit;

        switch (c.fault)
        {
            case RecordingFault::captureStreamFails:
                failingStreams.emplace (RecordingStreams::Kind::capture, 150000);
                break;
            case RecordingFault::takeStreamFails:
                failingStreams.emplace (RecordingStreams::Kind::take, 20000);
                break;
            case RecordingFault::unwritableTemporaryFolder:
                unwritable.emplace();
                break;
            case RecordingFault::fileSizeLimit:
                sizeLimit.emplace (400 * 1024);
                break;
        }

        startRecording ({1});
        renderSeconds (3.0);
        stopAndWaitForTrackOne();
    }

    EXPECT_EQ (track.getFailedTakeCount(), 1);
    EXPECT_EQ (events[0].renderStarted, c.renderStarted ? 1 : 0);
    EXPECT_EQ (juce::File (track.getLocation().path), firstTake);
    EXPECT_FLOAT_EQ (track.getStart(), start);
    EXPECT_FLOAT_EQ (track.getEnd(), end);

    // No cut or empty take file anywhere, and the saved state names only the whole first take.
    EXPECT_EQ (takeFiles().size(), 1);
    EXPECT_EQ (countWholeTakesInSavedState (processor), 1);

    // The editor tells the musician which track failed, and why.
    const auto expected = juce::String ("Track 1 stopped recording: ") + c.reason;
    EXPECT_TRUE (testing_support::pumpUntil ([&]
                                             { return recordingFailureAlertText (*editor).contains (expected); },
                                             10000))
        << recordingFailureAlertText (*editor) << " / " << expected;

    // With the fault gone, the next pass records again.
    resetEvents();
    startRecording ({1});
    renderSeconds (0.5);
    stopAndWaitForTrackOne();
    EXPECT_EQ (track.getFailedTakeCount(), 1);
    EXPECT_NE (juce::File (track.getLocation().path), firstTake);
    EXPECT_TRUE (takeFileOf (1).existsAsFile());
    editor.reset();
}

INSTANTIATE_TEST_SUITE_P (
    Faults, RecordingFailure,
    ::testing::Values (
        RecordingFaultCase{RecordingFault::captureStreamFails, "the recording could not be written to disk (", false},
        RecordingFaultCase{RecordingFault::takeStreamFails, "the take file could not be written to disk (", true},
        RecordingFaultCase{RecordingFault::unwritableTemporaryFolder, "the temporary recording file could not be created (", false},
        RecordingFaultCase{RecordingFault::fileSizeLimit, "the recording could not be written to disk (File too large)", false}),
    [] (const ::testing::TestParamInfo<RecordingFaultCase>& paramInfo)
    {
        switch (paramInfo.param.fault)
        {
            case RecordingFault::captureStreamFails:
                return std::string ("CaptureFileFailsAfterSomeBytes");
            case RecordingFault::takeStreamFails:
                return std::string ("TakeFileFailsAfterSomeBytes");
            case RecordingFault::unwritableTemporaryFolder:
                return std::string ("UnwritableTemporaryFolder");
            case RecordingFault::fileSizeLimit:
                return std::string ("FileSizeLimit");
        }

        return std::string ("Unknown");
    });
