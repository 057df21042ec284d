// Takes that fail: a temporary file that cannot be opened (the track keeps its
// clip), a disk that fills up or a writer that falls behind in the middle of a
// take (the take keeps what reached the disk before). The failure is counted,
// the editor says which track failed, why and how long the clip it kept is,
// and no saved state refers to a missing take. (Take files that cannot be
// written, and the tape around failed takes: RecordingFailureSeamsTest; the
// notice in the editor while takes fail: RecordingFailureNoticeEditorTest.)

#include "core/RecordingFixture.h"

#include "core/RecordingFailureReport.h"
#include "editor/MainArea.h"
#include "engine/recording/CaptureWriter.h"
#include "support/RecordingFaults.h"
#include "widgets/GUIAssets.h"

#include <thread>

using namespace recordingTests;

namespace
{
    enum class RecordingFault
    {
        captureStreamFails,
        unwritableTemporaryFolder,
        fileSizeLimit,
        writerFallsBehind
    };

    struct RecordingFaultCase
    {
        RecordingFault fault;
        const char* reason; // what the editor gives as the cause
        bool renderStarted;
    };

    template <typename Type>
    Type* findRecordingFailureChild (juce::Component& root)
    {
        if (auto* found = dynamic_cast<Type*> (&root))
            return found;

        for (auto* child : root.getChildren())
            if (auto* found = findRecordingFailureChild<Type> (*child))
                return found;

        return nullptr;
    }

    /** What the editor's failure notice says while it shows. */
    juce::String recordingFailureAlertText (juce::Component& root)
    {
        auto* notice = findRecordingFailureChild<RecordingFailureNotice> (root);
        return notice != nullptr && notice->isVisible() ? notice->getText() : juce::String();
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

    /** Counts the ends of recording the transport delivered on the message thread. */
    struct RecordingEnds : TapeTransport::Listener
    {
        void recordingStateChanged (bool recording) override
        {
            if (!recording)
                ++count;
        }

        int count = 0;
    };

    struct RecordingFailure : RecordingFixture,
                              ::testing::WithParamInterface<RecordingFaultCase>
    {
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};
        RecordingEnds recordingEnds;

        void SetUp() override
        {
            RecordingFixture::SetUp();
            processor.getTransport().addListener (&recordingEnds);
        }

        void TearDown() override
        {
            processor.getTransport().removeListener (&recordingEnds);
            RecordingFixture::TearDown();
        }

        void resetEvents()
        {
            for (auto& e : events)
                e.started = e.finished = e.renderStarted = e.renderFinished = e.loadFailed = 0;
        }

        /** Stops recording and waits until track 1's take has ended, kept or
            failed, and the end of recording reached the message thread (the
            take, landed while the tape recorded on, is committed then). */
        void stopAndWaitForTrackOne()
        {
            const auto endsBefore = recordingEnds.count;
            processor.getTransport().toggleRecord (true);

            for (int i = 0; i < 2000 && (events[0].finished < 1 || processor.isTrackRecording (1) || recordingEnds.count == endsBefore); ++i)
            {
                testing_support::runMessageLoop (10);
                renderBlock (false);
            }

            ASSERT_GE (events[0].finished, 1);
            ASSERT_FALSE (processor.isTrackRecording (1));
            ASSERT_GT (recordingEnds.count, endsBefore);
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
        const testing_support::ScopedUnwritableTemporaryFolder unwritable;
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
    const auto expected = juce::String ("Track 1 could not record: ") + c.reason;
    EXPECT_TRUE (testing_support::pumpUntil ([&]
                                             { return recordingFailureAlertText (*editor).contains (expected); },
                                             testing_support::workBoundMilliseconds))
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

namespace
{
    std::string recordingFaultName (const ::testing::TestParamInfo<RecordingFaultCase>& paramInfo)
    {
        switch (paramInfo.param.fault)
        {
            case RecordingFault::captureStreamFails:
                return "CaptureFileFailsAfterSomeBytes";
            case RecordingFault::unwritableTemporaryFolder:
                return "UnwritableTemporaryFolder";
            case RecordingFault::fileSizeLimit:
                return "FileSizeLimit";
            case RecordingFault::writerFallsBehind:
                return "WriterFallsBehind";
        }

        return "Unknown";
    }

    /** The bytes before the audio in a capture file of the fixture's rate. */
    juce::int64 captureHeaderBytes()
    {
        auto* stream = new juce::MemoryOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, ProcessorFixture::sampleRate, 2, 16, {}, 0));
        return writer != nullptr ? (juce::int64) stream->getPosition() : -1;
    }
} // namespace

INSTANTIATE_TEST_SUITE_P (
    Faults, RecordingFailure,
    ::testing::Values (
        RecordingFaultCase{RecordingFault::unwritableTemporaryFolder, "the temporary recording file could not be created (", false}),
    recordingFaultName);

using RecordingFailureMidTake = RecordingFailure;

TEST_P (RecordingFailureMidTake, TakeKeepsWhatReachedTheDiskAndTheEditorSaysHowMuch)
{
    const auto& c = GetParam();
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto& track = processor.getTrack (1);
    constexpr juce::int64 failingBytes = 150000, sizeLimit = 400 * 1024;

    {
        std::optional<testing_support::ScopedFailingRecordingStreams> failingStreams;
        std::optional<testing_support::ScopedRecordingFileSizeLimit> limit;
        std::optional<testing_support::ScopedStalledCaptureStreams> stalledDisk;

        if (c.fault == RecordingFault::captureStreamFails)
            failingStreams.emplace (RecordingStreams::Kind::capture, failingBytes);
        else if (c.fault == RecordingFault::fileSizeLimit)
            limit.emplace ((rlim_t) sizeLimit);
        else
            stalledDisk.emplace();

        if (stalledDisk.has_value())
        {
            // In real time the capture never waits: the FIFO fills while the
            // disk holds the writer, and the block without room ends the pass.
            processor.setNonRealtime (false);
            startRecording ({1}, true);
            renderSeconds (0.1);
            ASSERT_TRUE (stalledDisk->gate->entered.wait (20000));
            renderSeconds (CaptureWriter::bufferSeconds + 0.5);
            stalledDisk->release();
        }
        else
        {
            startRecording ({1}, true);
            renderSeconds (3.0);

            // Fed on until the capture met its failure, however far behind
            // the writer ran: the take failed while it recorded.
            for (int b = 0; b < 20000 && track.isRecordingTake(); ++b)
            {
                renderBlock();
                testing_support::runMessageLoop (1);
            }

            ASSERT_FALSE (track.isRecordingTake());
        }

        stopAndWaitForTrackOne();
    }

    EXPECT_EQ (track.getFailedTakeCount(), 1);
    EXPECT_EQ (events[0].renderStarted, 1);

    // The take is the track's clip, its file whole and named by the state.
    ASSERT_EQ (takeFiles().size(), 1);
    EXPECT_EQ (juce::File (track.getLocation().path), takeFiles()[0]);
    EXPECT_EQ (countWholeTakesInSavedState (processor), 1);

    // It holds every frame that reached the capture file from the punch-in
    // on (but the last, which renders none): with a file that stops taking
    // bytes, exactly those the file holds.
    const auto kept = (juce::int64) readAll (takeFiles()[0]).getNumSamples() + 1;

    if (c.fault == RecordingFault::captureStreamFails)
        EXPECT_EQ (kept, (failingBytes - captureHeaderBytes()) / 4);
    else if (c.fault == RecordingFault::fileSizeLimit)
        EXPECT_EQ (kept, (sizeLimit - captureHeaderBytes()) / 4);
    else
        EXPECT_GE (kept, (juce::int64) (CaptureWriter::bufferSeconds * sampleRate) - hostBlock);

    EXPECT_LT (kept, (juce::int64) (2.5 * sampleRate));

    // The editor says which track failed, why, and how long the clip the take
    // left is: the clip's own length, as the tape counter gives seconds; and
    // the input not recorded after the failure, up to the stop. The take's
    // paragraph took the place of the one told while the input was lost.
    const auto clipSeconds = (double) (track.getEnd() - track.getStart());
    EXPECT_EQ (RecordingFailureReport::formatSeconds (clipSeconds), RecordingFailureReport::formatSeconds ((double) (kept - 1) / sampleRate));
    const auto expected = juce::String ("Track 1 stopped recording: ") + c.reason + ". The take keeps what reached the disk: the track's clip is now " + RecordingFailureReport::formatSeconds (clipSeconds) + " s long. Not recorded: ";
    EXPECT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 const auto text = recordingFailureAlertText (*editor);
                                                 return text.startsWith (expected) && text.endsWith (" s of input.") && !text.contains ("\n"); },
                                             testing_support::workBoundMilliseconds))
        << recordingFailureAlertText (*editor) << " / " << expected;
    editor.reset();
}

INSTANTIATE_TEST_SUITE_P (
    Faults, RecordingFailureMidTake,
    ::testing::Values (
        RecordingFaultCase{RecordingFault::captureStreamFails, "the recording could not be written to disk (write error)", true},
        RecordingFaultCase{RecordingFault::fileSizeLimit, "the recording could not be written to disk (File too large)", true},
        RecordingFaultCase{RecordingFault::writerFallsBehind, "the disk could not keep up with the recording", true}),
    recordingFaultName);
