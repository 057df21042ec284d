// The capture of a recording pass: its FIFO, its own writer thread, every
// failure of its file told rather than hidden, its header true to the frames
// that reached the file while it records (never more than the file holds, a
// full file included), and its file made and held by this process from
// before its first byte for as long as the process uses it.

#include "engine/recording/CaptureWriter.h"
#include "engine/TapeTrack.h"
#include "engine/recording/CaptureWavHeader.h"
#include "engine/recording/RecordingOwnership.h"
#include "engine/recording/TakeCapture.h"
#include "engine/recording/TapeRecorderRenderer.h"
#include "support/AllocationCounter.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/PlainRiff.h"
#include "support/RecordingFaults.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <thread>

namespace
{
    constexpr int captureBlock = TapeTrack::blockSize;

    juce::AudioBuffer<float> captureRamp() { return testing_support::stereoRampBlock (captureBlock); }

    const juce::AudioBuffer<float>& captureBlockOfRamp()
    {
        static const auto block = captureRamp();
        return block;
    }

    bool pushCaptureBlocks (CaptureWriter& writer, int blocks, CaptureWriter::Wait wait)
    {
        const auto& block = captureBlockOfRamp();
        const float* channels[2]{block.getReadPointer (0), block.getReadPointer (1)};

        for (int b = 0; b < blocks; ++b)
            if (!writer.push (channels, captureBlock, wait))
                return false;

        return true;
    }

    /** The capture file reads in the framework's WAV reader (as in any
        other program) as the frames its header states, the ramp block after
        block. */
    void expectCaptureReadsAsStated (const juce::File& file, juce::int64 stated)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (reader, nullptr);
        ASSERT_EQ (reader->lengthInSamples, stated);

        juce::AudioBuffer<float> audio (2, juce::jmax (1, (int) stated));
        ASSERT_TRUE (reader->read (&audio, 0, (int) stated, 0, true, true));

        for (int i = 0; i < (int) stated; ++i)
        {
            ASSERT_NEAR (audio.getSample (0, i), (float) (i % captureBlock) / captureBlock, 1.0e-4f) << i;
            ASSERT_NEAR (audio.getSample (1, i), -(float) (i % captureBlock) / captureBlock, 1.0e-4f) << i;
        }
    }

    /** A capture file's stream that looks, at every write of its data
        chunk's size, whether the file on the disk already holds the audio
        that size states. */
    class CaptureHeaderWatch : public testing_support::PassedOnStream
    {
    public:
        struct Seen
        {
            std::atomic<int> statingFrames{0}; // sizes written that state frames
            std::atomic<int> beyondTheFile{0}; // of them, those that stated more than the file held then
        };

        CaptureHeaderWatch (std::unique_ptr<juce::OutputStream> target, std::shared_ptr<Seen> s)
            : PassedOnStream (std::move (target))
            , seen (std::move (s))
        {
        }

        bool write (const void* data, size_t numBytes) override
        {
            const auto position = file->getPosition();

            if (position == sizeAt && numBytes == 4)
            {
                const auto stated = (juce::int64) juce::ByteOrder::littleEndianInt (data);
                auto* const onDisk = dynamic_cast<juce::FileOutputStream*> (file.get());

                if (stated > 0)
                {
                    ++seen->statingFrames;

                    if (onDisk == nullptr || onDisk->getFile().getSize() < position + 4 + stated)
                        ++seen->beyondTheFile;
                }
            }

            // In the header, the data chunk's tag comes right before its size.
            sizeAt = position < 100 && numBytes == 4 && std::memcmp (data, "data", 4) == 0 ? position + 4 : -1;
            return file->write (data, numBytes);
        }

    private:
        std::shared_ptr<Seen> seen;
        juce::int64 sizeAt = -1;
    };
} // namespace

TEST (CaptureWriter, TheHeaderStatesTheFramesThatReachedTheFileWhileItRecordsAndNeverMore)
{
    auto seen = std::make_shared<CaptureHeaderWatch::Seen>();
    const RecordingStreams::ScopedOverride watch ([seen] (std::unique_ptr<juce::OutputStream> file, RecordingStreams::Kind kind)
                                                      -> std::unique_ptr<juce::OutputStream>
                                                  {
                                                      if (kind != RecordingStreams::Kind::capture)
                                                          return file;

                                                      return std::make_unique<CaptureHeaderWatch> (std::move (file), seen); });
    juce::TemporaryFile temporary (".wav");
    const auto file = temporary.getFile();
    CaptureWriter writer;
    ASSERT_TRUE (writer.open (file, 48000.0, 2));

    // Each round's frames come to be stated while the pass is open; another
    // program then reads them all.
    juce::int64 pushed = 0;

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_TRUE (pushCaptureBlocks (writer, 150, CaptureWriter::Wait::untilWritten));
        pushed += 150 * captureBlock;

        ASSERT_TRUE (testing_support::spinUntil ([&]
                                                 {
                                                     const auto layout = CaptureWavHeader::read (file);
                                                     return layout.has_value() && layout->writersHeader && layout->declaredBytes == pushed * 4; },
                                                 20000));
        expectCaptureReadsAsStated (file, pushed);
    }

    EXPECT_TRUE (writer.close()) << writer.getFailureMessage();
    expectCaptureReadsAsStated (file, pushed);

    // Every size the writer wrote, the two rewrites and the completion: the
    // frames were in the file first.
    EXPECT_GE (seen->statingFrames.load(), 3);
    EXPECT_EQ (seen->beyondTheFile.load(), 0);
}

TEST (CaptureWriter, AFileThatFillsUpKeepsAHeaderThatStatesNoMoreThanItHolds)
{
    // The process may write no file past the limit, which falls inside the
    // file stream's third buffer of 32 kB: the frames meet it as that buffer
    // fills (more of them) or as the frames are handed over before a header
    // is written, while recording or at the completion (fewer).
    constexpr juce::int64 headerBytes = 104, limit = headerBytes + 70000;

    for (const int blocks : {625, 940})
    {
        SCOPED_TRACE (blocks);
        juce::TemporaryFile temporary (".wav");
        const auto file = temporary.getFile();

        {
            const testing_support::ScopedRecordingFileSizeLimit sizeLimit ((rlim_t) limit);
            CaptureWriter writer;
            ASSERT_TRUE (writer.open (file, 48000.0, 2));
            pushCaptureBlocks (writer, blocks, CaptureWriter::Wait::untilWritten);

            EXPECT_FALSE (writer.close());
            EXPECT_EQ (writer.getFailure(), CaptureWriter::Failure::writeFailed);
            EXPECT_EQ (writer.getKeptFrames(), (limit - headerBytes) / 4);
        }

        const auto riff = testing_support::readPlainRiff (file);
        EXPECT_TRUE (riff.valid) << "its header states " << riff.dataSize << " bytes, the file holds " << riff.fileSize - riff.dataStart;
        EXPECT_LE (riff.statedFrames(), (limit - headerBytes) / 4);
        expectCaptureReadsAsStated (file, riff.statedFrames());
    }
}

TEST (CaptureWriter, HoldsTwoSecondsOfFourStereoTracksAt192kHzWhileTheDiskStalls)
{
    testing_support::ScopedStalledCaptureStreams disk;
    std::array<juce::TemporaryFile, 4> files;
    std::array<CaptureWriter, 4> writers;

    const auto twoSeconds = (int) (2.0 * 192000.0) / captureBlock;

    for (size_t t = 0; t < writers.size(); ++t)
    {
        ASSERT_TRUE (writers[t].open (files[t].getFile(), 192000.0, 2));
        EXPECT_GE (writers[t].getCapacityFrames(), 2 * 192000);
    }

    // The writer threads are held inside the disk after their first few kilobytes.
    captureBlockOfRamp();
    std::size_t allocations = 0;
    bool allKept = true;

    {
        ScopedAllocationCounter counter;

        for (auto& writer : writers)
            allKept = pushCaptureBlocks (writer, twoSeconds - 1, CaptureWriter::Wait::never) && allKept;

        allocations = counter.getCount();
    }

    EXPECT_TRUE (allKept);
    EXPECT_EQ (allocations, 0u);

    disk.release();

    for (auto& writer : writers)
    {
        EXPECT_TRUE (writer.close()) << writer.getFailureMessage();
        EXPECT_EQ (writer.getFramesWritten(), (juce::int64) (twoSeconds - 1) * captureBlock);
    }
}

TEST (CaptureWriter, StalledDiskFailsTheCaptureInRealTimeAndIsWaitedForOffline)
{
    struct Case
    {
        CaptureWriter::Wait wait;
        bool fails;
    };

    for (const auto c : {Case{CaptureWriter::Wait::never, true}, Case{CaptureWriter::Wait::untilWritten, false}})
    {
        SCOPED_TRACE (c.fails);
        testing_support::ScopedStalledCaptureStreams disk;
        juce::TemporaryFile file;
        CaptureWriter writer;
        ASSERT_TRUE (writer.open (file.getFile(), 48000.0, 2));

        // Feed the writer until its thread is held in the disk.
        int fed = 0;

        for (; fed < 2000 && !disk.gate->entered.wait (1); ++fed)
            ASSERT_TRUE (pushCaptureBlocks (writer, 1, CaptureWriter::Wait::never));

        ASSERT_TRUE (disk.gate->entered.wait (20000));
        const auto blocks = writer.getCapacityFrames() / captureBlock + 8;

        // Offline, the disk comes back on its own thread while the capture
        // pushes; whenever it comes, the capture waits for it and loses nothing.
        std::thread diskReturns;

        if (!c.fails)
            diskReturns = std::thread ([&]
                                       { disk.release(); });

        const auto kept = pushCaptureBlocks (writer, blocks, c.wait);
        disk.release();

        if (diskReturns.joinable())
            diskReturns.join();

        EXPECT_EQ (kept, !c.fails);
        EXPECT_EQ (writer.close(), !c.fails);
        EXPECT_EQ (writer.getFailure() == CaptureWriter::Failure::fellBehind, c.fails);

        if (c.fails)
            EXPECT_EQ (writer.getFailureMessage(), "the disk could not keep up with the recording");
        else
            EXPECT_EQ (writer.getFramesWritten(), (juce::int64) (fed + blocks) * captureBlock);
    }
}

TEST (CaptureWriter, ABlockUnderWayWhenThePassIsClosedIsWrittenWithoutAFailure)
{
    // The audio thread has announced its block's use when the message thread
    // ends the pass; the block is pushed after the close was asked for. It
    // belongs to the take, whole, and fails nothing; a later block is refused.
    for (const auto wait : {CaptureWriter::Wait::never, CaptureWriter::Wait::untilWritten})
    {
        SCOPED_TRACE (wait == CaptureWriter::Wait::never ? "real time" : "offline");
        juce::TemporaryFile file;
        CaptureWriter writer;
        ASSERT_TRUE (writer.open (file.getFile(), 48000.0, 2));
        ASSERT_TRUE (pushCaptureBlocks (writer, 4, wait));

        ASSERT_TRUE (writer.beginUse());
        writer.requestClose();
        EXPECT_TRUE (pushCaptureBlocks (writer, 1, wait));
        writer.endUse();

        if (writer.beginUse())
        {
            ADD_FAILURE() << "a block after the close was let in";
            writer.endUse();
        }

        ASSERT_TRUE (writer.waitUntilClosed (CaptureWriter::maximumCloseWaitMs));
        EXPECT_FALSE (writer.hasFailed()) << writer.getFailureMessage();
        EXPECT_EQ (writer.getKeptFrames(), 5 * captureBlock);
    }
}

TEST (CaptureWriter, AFileThatStopsTakingBytesFailsAtTheWriteOrAtTheFinalFlush)
{
    // The failure may come while the writer thread drains, or only when the
    // last buffered bytes are flushed as the file completes: both are told.
    for (const juce::int64 limit : {4000, 100000, 120000})
    {
        SCOPED_TRACE (limit);
        testing_support::ScopedFailingRecordingStreams full (RecordingStreams::Kind::capture, limit);
        juce::TemporaryFile file;
        CaptureWriter writer;
        ASSERT_TRUE (writer.open (file.getFile(), 48000.0, 2));

        // 32000 frames of 4 bytes: 128,000 bytes and the header.
        pushCaptureBlocks (writer, 1000, CaptureWriter::Wait::untilWritten);

        EXPECT_FALSE (writer.close());
        EXPECT_EQ (writer.getFailure(), CaptureWriter::Failure::writeFailed);
        EXPECT_TRUE (writer.getFailureMessage().startsWith ("the recording could not be written to disk")) << writer.getFailureMessage();
    }
}

TEST (CaptureWriter, AFolderThatCannotHoldTheFileFailsWhenTheWriterThreadOpensIt)
{
    juce::TemporaryFile notAFolder;
    ASSERT_TRUE (notAFolder.getFile().replaceWithText ("a file, not a folder"));

    // Opening hands the file to the writer thread: the owner never waits for the disk.
    CaptureWriter writer;
    ASSERT_TRUE (writer.open (notAFolder.getFile().getChildFile ("capture.wav"), 48000.0, 2));
    EXPECT_FALSE (writer.close());
    EXPECT_EQ (writer.getFailure(), CaptureWriter::Failure::cannotOpen);
    EXPECT_TRUE (writer.getFailureMessage().startsWith ("the temporary recording file could not be created (")) << writer.getFailureMessage();
    EXPECT_EQ (writer.getKeptFrames(), 0);
    EXPECT_FALSE (pushCaptureBlocks (writer, 1, CaptureWriter::Wait::never));
}

TEST (CaptureWriter, RendererRefusesEveryBlockOnceItsPassFailedAndKeepsWhatCameBefore)
{
    testing_support::ScopedFailingRecordingStreams full (RecordingStreams::Kind::capture, 2000);
    TapeRecorderRenderer renderer;
    ASSERT_TRUE (renderer.start (48000.0, 2));
    const auto block = captureRamp();

    // Offline, so that the writer thread keeps up and meets the full disk.
    bool refused = false;

    for (int b = 0; b < 20000 && !refused; ++b)
        refused = !renderer.write (block, 1.0, b * captureBlock / 48000.0, true, TapeRecorderRenderer::WriterWait::untilWritten);

    EXPECT_TRUE (refused);
    EXPECT_TRUE (renderer.hasFailed());
    EXPECT_FALSE (renderer.stop());

    // The frames that reached the file before it filled up are the take: the
    // ramp, block after block, without a gap (its last frame renders none).
    const auto kept = renderer.getKeptFrames();
    EXPECT_GT (kept, 400);
    EXPECT_LT (kept, 2000 / 4);

    TapeTrack track (1);
    const auto merged = track.mergeRecordedTake (renderer, {});
    ASSERT_TRUE (merged.has_value());
    ASSERT_NE (merged->audio, nullptr);
    ASSERT_EQ ((juce::int64) merged->audio->getNumSamples(), kept - 1);

    for (int i = 0; i < merged->audio->getNumSamples(); ++i)
        ASSERT_NEAR (merged->audio->getSample (0, i), (float) (i % captureBlock) / captureBlock, 1.0e-4f) << i;
}

namespace
{
    /** The system's temporary folder in a folder of the test's own. */
    struct CaptureFileHold : ::testing::Test
    {
        juce::TemporaryFile base;
        juce::File folder = base.getFile().getChildFile ("tmp");
        testing_support::ScopedTemporaryFolder temporary{folder};

        void TearDown() override { base.getFile().deleteRecursively(); }

        /** Whether another open description (another process's recovery, say) finds the file held. */
        static RecordingOwnership::Found lookAt (const juce::File& file)
        {
            std::shared_ptr<RecordingOwnership> taken;
            return RecordingOwnership::tryTakeLeftBehind (file, taken);
        }
    };
} // namespace

TEST_F (CaptureFileHold, ThePassHoldsItsFileAsLongAsThisProcessUsesItWhereverItLies)
{
    const auto block = captureRamp();
    const auto recordInto = [&block] (TapeRecorderRenderer& renderer)
    {
        ASSERT_TRUE (renderer.start (48000.0, 2));

        for (int b = 0; b < 100; ++b)
            ASSERT_TRUE (renderer.write (block, 1.0, b * captureBlock / 48000.0, true, TapeRecorderRenderer::WriterWait::untilWritten));

        ASSERT_TRUE (testing_support::spinUntil ([&]
                                                 { return renderer.getCaptureWriter().getFramesWritten() > 0; },
                                                 20000));
    };

    // While recording, once stopped, and handed over to a take that keeps
    // it where it lies and reads it back: held on its way to the track that
    // plays it from there; let go of should none take it.
    juce::File keptInPlace;
    std::shared_ptr<RecordingOwnership> toTheTrack;

    {
        auto renderer = std::make_unique<TapeRecorderRenderer>();
        recordInto (*renderer);
        keptInPlace = renderer->getTemporaryFile();
        EXPECT_EQ (lookAt (keptInPlace), RecordingOwnership::Found::heldElsewhere) << "while recording";
        ASSERT_TRUE (renderer->stop());
        EXPECT_EQ (lookAt (keptInPlace), RecordingOwnership::Found::heldElsewhere) << "stopped";

        auto released = renderer->releaseTemporaryFile();
        ASSERT_NE (released.hold, nullptr);
        TakeCapture capture (released.file, renderer->getKeptFrames(), 0.0, renderer->getKeptFrames(), std::move (released.hold));
        renderer.reset();
        EXPECT_EQ (lookAt (keptInPlace), RecordingOwnership::Found::heldElsewhere) << "handed over";
        auto kept = capture.keepAsTake ({});
        EXPECT_EQ (kept.file, keptInPlace);
        toTheTrack = std::move (kept.hold);
    }

    EXPECT_TRUE (keptInPlace.existsAsFile());
    EXPECT_EQ (lookAt (keptInPlace), RecordingOwnership::Found::heldElsewhere) << "kept where it lies";
    toTheTrack.reset();
    EXPECT_EQ (lookAt (keptInPlace), RecordingOwnership::Found::leftBehind) << "no track took it";

    // A file this process no longer uses (kept should its take job never
    // run, and that job gone) is let go of: the next start's recovery takes it.
    juce::File leftBehind;

    {
        TapeRecorderRenderer renderer;
        recordInto (renderer);
        ASSERT_TRUE (renderer.stop());
        leftBehind = renderer.getTemporaryFile();
        renderer.keepFileWhenAbandoned();
    }

    std::shared_ptr<RecordingOwnership> taken;
    EXPECT_TRUE (testing_support::spinUntil ([&]
                                             { return RecordingOwnership::tryTakeLeftBehind (leftBehind, taken) == RecordingOwnership::Found::leftBehind; },
                                             20000));
    taken.reset();
}

TEST_F (CaptureFileHold, ALinkPlantedAtTheCapturesNameFailsThePassAndIsNotWrittenThrough)
{
    juce::TemporaryFile target;
    ASSERT_TRUE (target.getFile().replaceWithText ("not a recording"));

    TapeRecorderRenderer renderer;
    const auto capture = renderer.getTemporaryFile();
    ASSERT_TRUE (target.getFile().createSymbolicLink (capture, false));

    ASSERT_TRUE (renderer.start (48000.0, 2));
    renderer.write (captureRamp(), 1.0, 0.0, true, TapeRecorderRenderer::WriterWait::untilWritten);
    EXPECT_FALSE (renderer.stop());
    EXPECT_EQ (renderer.getCaptureWriter().getFailure(), CaptureWriter::Failure::cannotOpen);
    EXPECT_EQ (renderer.getKeptFrames(), 0);

    EXPECT_EQ (target.getFile().loadFileAsString(), "not a recording");
    EXPECT_TRUE (capture.isSymbolicLink());
}
