// A take's recorded input kept for good, whatever state its writer left the
// file in: its header is made to state exactly the whole frames on the disk
// (a frame cut short is cut off), moved beside the takes or left where it is,
// every program reads it at that length and the take plays those frames. One
// shorter than the shortest clip, or without a whole header, is removed instead.

#include "engine/recording/TakeCapture.h"
#include "engine/TapeTrack.h"
#include "engine/recording/RecordingOwnership.h"
#include "engine/recording/TrackPlayedFiles.h"
#include "support/MessageLoop.h"
#include "support/PlainRiff.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace
{
    constexpr double takeCaptureRate = 48000.0;

    float takeCaptureSample (int channel, int frame)
    {
        return (channel == 0 ? 0.5f : -0.25f) * std::sin (0.01f * (float) frame);
    }

    /** What the capture's writer left behind. */
    enum class TakeCaptureFileState
    {
        closedNormally,        // the header was completed
        stoppedMidTake,        // the disk filled: the header still says what it said when the file opened
        stoppedMidFrame,       // the same, with the last frame cut short
        headerClaimsMore,      // a header completed for frames the disk never took
        nothingAfterTheHeader, // the disk filled as the file opened
        headerCutShort         // the disk filled before the header was whole
    };

    struct TakeCaptureCase
    {
        const char* name;
        TakeCaptureFileState state;
        int framesOnDisk;   // whole frames written
        int expectedFrames; // what the kept file and the take hold (0: nothing is kept)
    };

    void PrintTo (const TakeCaptureCase& c, std::ostream* os) { *os << c.name; }

    void patchTakeCaptureInt (const juce::File& file, juce::int64 position, juce::uint32 value)
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (position));
        ASSERT_TRUE (out.writeInt ((int) value));
    }

    /** A 16-bit stereo capture file of framesOnDisk frames in the case's state. */
    void writeTakeCaptureFile (const juce::File& file, const TakeCaptureCase& c)
    {
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), takeCaptureRate, 2, 16, {}, 0));
            ASSERT_NE (writer, nullptr);

            juce::AudioBuffer<float> audio (2, c.framesOnDisk);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.framesOnDisk; ++i)
                    audio.setSample (ch, i, takeCaptureSample (ch, i));

            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, c.framesOnDisk));
        }

        const auto riff = testing_support::readPlainRiff (file);
        ASSERT_TRUE (riff.valid);
        ASSERT_EQ (riff.statedFrames(), c.framesOnDisk);

        switch (c.state)
        {
            case TakeCaptureFileState::closedNormally:
                break;
            case TakeCaptureFileState::stoppedMidTake:
            case TakeCaptureFileState::nothingAfterTheHeader:
            case TakeCaptureFileState::stoppedMidFrame:
                patchTakeCaptureInt (file, 4, (juce::uint32) (riff.dataStart - 8));
                patchTakeCaptureInt (file, riff.dataSizeField, 0);

                if (c.state == TakeCaptureFileState::stoppedMidFrame)
                {
                    // Three of the next frame's four bytes.
                    juce::FileOutputStream out (file);
                    ASSERT_TRUE (out.write ("\x10\x20\x30", 3));
                }
                break;
            case TakeCaptureFileState::headerCutShort:
            {
                juce::FileOutputStream out (file);
                ASSERT_TRUE (out.setPosition (30));
                ASSERT_TRUE (out.truncate().wasOk());
                break;
            }
            case TakeCaptureFileState::headerClaimsMore:
                patchTakeCaptureInt (file, 4, (juce::uint32) (riff.riffSize + 4000));
                patchTakeCaptureInt (file, riff.dataSizeField, (juce::uint32) (riff.dataSize + 4000));
                break;
        }
    }

    struct TakeCaptureKept : ::testing::TestWithParam<TakeCaptureCase>
    {
        juce::TemporaryFile base;

        void SetUp() override { ASSERT_TRUE (base.getFile().createDirectory().wasOk()); }
        void TearDown() override { base.getFile().deleteRecursively(); }
    };
} // namespace

TEST_P (TakeCaptureKept, TheKeptFileStatesTheFramesOnTheDiskAndTheTakePlaysThem)
{
    const auto& c = GetParam();

    // Moved beside the takes, and left in the temporary folder where it cannot be moved.
    for (const bool moved : {true, false})
    {
        SCOPED_TRACE (moved ? "moved" : "left in place");
        const auto captureFile = base.getFile().getChildFile (moved ? "moved.wav" : "in place.wav");
        const auto destination = moved ? base.getFile().getChildFile ("Recordings").getChildFile ("Take 7.wav") : juce::File();
        destination.getParentDirectory().createDirectory();
        writeTakeCaptureFile (captureFile, c);

        juce::File keptFile;

        {
            TakeCapture capture (captureFile, c.framesOnDisk, 1.5, c.framesOnDisk);
            const auto kept = capture.keepAsTake (destination);

            if (c.expectedFrames == 0)
            {
                // Less than the shortest clip: nothing is kept, not even the file.
                EXPECT_EQ (kept.file, juce::File());
                EXPECT_EQ (kept.audio, nullptr);
                EXPECT_FALSE (captureFile.exists());
                EXPECT_FALSE (destination.exists());
                continue;
            }

            EXPECT_EQ (kept.file, moved ? destination : captureFile);
            EXPECT_EQ (kept.besideRecordings, moved);
            EXPECT_EQ (captureFile.exists(), !moved);

            // The take plays the frames on the disk, sample for sample.
            ASSERT_NE (kept.audio, nullptr);
            EXPECT_EQ (kept.sampleRate, takeCaptureRate);
            ASSERT_EQ (kept.audio->getNumChannels(), 2);
            ASSERT_EQ (kept.audio->getNumSamples(), c.expectedFrames);

            int wrong = 0;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.expectedFrames; ++i)
                    wrong += std::abs (kept.audio->getSample (ch, i) - takeCaptureSample (ch, i)) > 1.0f / 32000.0f ? 1 : 0;

            EXPECT_EQ (wrong, 0);
            keptFile = kept.file;
        }

        // Kept for good, and read at that length by a plain parse and by the framework.
        ASSERT_TRUE (keptFile.existsAsFile());
        const auto riff = testing_support::readPlainRiff (keptFile);
        ASSERT_TRUE (riff.valid);
        EXPECT_EQ (riff.dataSize, (juce::int64) c.expectedFrames * 4);
        EXPECT_EQ (riff.dataStart + riff.dataSize, riff.fileSize); // a frame cut short is cut off
        EXPECT_EQ (riff.riffSize, riff.fileSize - 8);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (keptFile), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, c.expectedFrames);
    }
}

INSTANTIATE_TEST_SUITE_P (
    WriterStates, TakeCaptureKept,
    ::testing::Values (TakeCaptureCase{"ClosedNormally", TakeCaptureFileState::closedNormally, 24000, 24000},
                       TakeCaptureCase{"StoppedMidTake", TakeCaptureFileState::stoppedMidTake, 24000, 24000},
                       TakeCaptureCase{"StoppedMidFrame", TakeCaptureFileState::stoppedMidFrame, 24000, 24000},
                       TakeCaptureCase{"HeaderClaimsMoreThanTheDiskTook", TakeCaptureFileState::headerClaimsMore, 24000, 24000},
                       TakeCaptureCase{"ShorterThanTheShortestClip", TakeCaptureFileState::stoppedMidTake, 300, 0},
                       TakeCaptureCase{"NothingAfterTheHeader", TakeCaptureFileState::nothingAfterTheHeader, 0, 0},
                       TakeCaptureCase{"HeaderCutShort", TakeCaptureFileState::headerCutShort, 0, 0}),
    [] (const ::testing::TestParamInfo<TakeCaptureCase>& paramInfo)
    { return std::string (paramInfo.param.name); });

namespace
{
    /** The descriptors this process has open right now. */
    int takeCaptureOpenDescriptors()
    {
        int open = 0;

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/fd"), false, "*", juce::File::findFilesAndDirectories))
        {
            juce::ignoreUnused (entry);
            ++open;
        }

        return open;
    }

    /** Whether a recovery in another process would find file held (this process's own flock conflicts alike). */
    bool takeCaptureIsHeld (const juce::File& file)
    {
        std::shared_ptr<RecordingOwnership> taken;
        return RecordingOwnership::tryTakeLeftBehind (file, taken) == RecordingOwnership::Found::heldElsewhere;
    }

    /** The track plays file, loaded as any sample is. */
    void takeCapturePlay (TapeTrack& track, const juce::File& file)
    {
        std::unique_ptr<juce::InputStream> stream = file.createInputStream();
        track.loadSample (stream, SampleLocation (SampleLocation::file, {}, file.getFullPathName()));
        ASSERT_TRUE (testing_support::pumpUntil ([&track]
                                                 { return !track.isLoading() && track.getSampleLoadGeneration() == track.getLoadGeneration(); },
                                                 20000));
    }
} // namespace

TEST (TakeCaptureKeptInPlace, EachHoldIsLetGoOfOnceNoTrackPlaysItsFileAndTheDescriptorsStayBounded)
{
    // A long session with the recordings folder away: every take keeps its
    // input where it lies, and its track plays it from there, then moves on
    // to the next take.
    juce::TemporaryFile base;
    ASSERT_TRUE (base.getFile().createDirectory().wasOk());
    const TakeCaptureCase whole{"whole", TakeCaptureFileState::closedNormally, 4800, 4800};

    auto track = std::make_unique<TapeTrack> (1);
    auto secondTrack = std::make_unique<TapeTrack> (2);
    const auto openBefore = takeCaptureOpenDescriptors();
    juce::File first, previous;

    for (int i = 0; i < 300; ++i)
    {
        const auto file = base.getFile().getChildFile ("Dravolune recording " + juce::String::toHexString (i).paddedLeft ('0', 8) + ".wav");
        juce::String failure;
        auto hold = RecordingOwnership::createHeld (file, failure);
        ASSERT_NE (hold, nullptr) << "take " << i << ": " << failure;
        ASSERT_NO_FATAL_FAILURE (writeTakeCaptureFile (file, whole));

        TakeCapture::Kept kept;

        {
            TakeCapture capture (file, whole.framesOnDisk, 0.0, whole.framesOnDisk, std::move (hold));
            kept = capture.keepAsTake ({});
            ASSERT_EQ (kept.file, file);
            ASSERT_FALSE (kept.besideRecordings);
            ASSERT_NE (kept.hold, nullptr);
        }

        // Kept before its track takes it: held meanwhile, by the take on its
        // way to the track, then by the track once it plays the file (the
        // order in which the loader hands it on for applyRecordedTake(); the
        // recorder's own path: RecordingKeptTakeHeld).
        EXPECT_TRUE (takeCaptureIsHeld (file)) << "take " << i;
        ASSERT_NO_FATAL_FAILURE (takeCapturePlay (*track, file)) << "take " << i;
        TrackPlayedFiles::holdWhilePlayed (file.getFullPathName(), std::move (kept.hold));
        kept = {};
        EXPECT_TRUE (takeCaptureIsHeld (file)) << "take " << i;

        if (i == 0)
        {
            // Two tracks play the first: held until both moved on.
            first = file;
            ASSERT_NO_FATAL_FAILURE (takeCapturePlay (*secondTrack, file));
        }
        else if (i == 1)
        {
            EXPECT_TRUE (takeCaptureIsHeld (first));
            std::unique_ptr<juce::InputStream> noStream;
            secondTrack->loadSample (noStream, SampleLocation());
            EXPECT_FALSE (takeCaptureIsHeld (first));
        }
        else
        {
            EXPECT_FALSE (takeCaptureIsHeld (previous)) << "take " << i - 1;
        }

        previous = file;
    }

    EXPECT_LE (takeCaptureOpenDescriptors(), openBefore + 8);

    // The track goes: the last one is let go of too.
    EXPECT_TRUE (takeCaptureIsHeld (previous));
    track.reset();
    EXPECT_FALSE (takeCaptureIsHeld (previous));

    // And a new pass makes and holds its file.
    juce::String failure;
    EXPECT_NE (RecordingOwnership::createHeld (base.getFile().getChildFile ("Dravolune recording next.wav"), failure), nullptr) << failure;
    base.getFile().deleteRecursively();
}

TEST (TakeCaptureKeptInPlace, OneNoTrackWillPlayIsLetGoOfAtOnce)
{
    // Where it lies, a recorded input that no track plays or will play is
    // held no longer: the file stays, a recorded input left behind.
    enum class NoTrack
    {
        nothingReadBack, // kept at a close: no track to play it
        headerStaysUntrue,
        notTakenByATrack // read back, and the take never reached its track
    };

    struct Row
    {
        const char* name;
        NoTrack why;
    };

    juce::TemporaryFile base;
    ASSERT_TRUE (base.getFile().createDirectory().wasOk());
    int serial = 0;

    for (const auto& row : {Row{"nothing read back", NoTrack::nothingReadBack}, Row{"its header stays untrue", NoTrack::headerStaysUntrue},
                            Row{"read back, no track took it", NoTrack::notTakenByATrack}})
    {
        SCOPED_TRACE (row.name);
        const auto file = base.getFile().getChildFile ("Dravolune recording " + juce::String (++serial) + ".wav");
        const TakeCaptureCase c{"", row.why == NoTrack::headerStaysUntrue ? TakeCaptureFileState::stoppedMidTake : TakeCaptureFileState::closedNormally, 4800, 4800};
        juce::String failure;
        auto hold = RecordingOwnership::createHeld (file, failure);
        ASSERT_NE (hold, nullptr) << failure;
        ASSERT_NO_FATAL_FAILURE (writeTakeCaptureFile (file, c));

        {
            std::optional<TakeCapture::ScopedReadOnlyFolder> readOnly;

            if (row.why == NoTrack::headerStaysUntrue)
                readOnly.emplace (base.getFile());

            TakeCapture capture (file, c.framesOnDisk, 0.0, c.framesOnDisk, std::move (hold));
            auto kept = capture.keepAsTake ({}, row.why == NoTrack::nothingReadBack ? TakeCapture::ReadBack::no : TakeCapture::ReadBack::yes);
            ASSERT_EQ (kept.file, file);
            EXPECT_EQ (kept.headerFailure.isNotEmpty(), row.why == NoTrack::headerStaysUntrue);
            EXPECT_EQ (kept.hold != nullptr, row.why == NoTrack::notTakenByATrack);

            // Handed on for a track that does not play the file: let go of.
            TrackPlayedFiles::holdWhilePlayed (file.getFullPathName(), std::move (kept.hold));
            EXPECT_EQ (TrackPlayedFiles::countPlaying (file.getFullPathName()), 0);
            EXPECT_FALSE (takeCaptureIsHeld (file));
        }

        EXPECT_TRUE (file.existsAsFile());
        EXPECT_FALSE (takeCaptureIsHeld (file));
    }

    base.getFile().deleteRecursively();
}
