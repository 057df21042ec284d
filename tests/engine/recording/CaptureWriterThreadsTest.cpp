// An offline capture's block that waits for room in its pass's FIFO, on a
// thread of its own (the host's offline render), while the pass is stopped.

#include "engine/TapeTrack.h"
#include "engine/recording/CaptureWriter.h"
#include "engine/recording/CaptureWriterThread.h"
#include "engine/recording/TapeRecorderRenderer.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/RecordingFaults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    constexpr int captureThreadsBlock = TapeTrack::blockSize;
    constexpr double captureThreadsRate = 48000.0;

    juce::AudioBuffer<float> captureThreadsRamp() { return testing_support::stereoRampBlock (captureThreadsBlock); }
} // namespace

TEST (CaptureWriterThreads, AnOfflineBlockWaitingForRoomWhenItsPassStopsIsWrittenAndTheTakeHoldsAllThatWasFed)
{
    // No writer thread is left from before: the count looked at below is this test's.
    ASSERT_TRUE (CaptureWriterThread::waitUntilNoneRuns (60000));

    testing_support::ScopedStalledCaptureStreams disk;
    CaptureWriter idle; // a second pass on the writer thread, never opened
    TapeRecorderRenderer renderer;
    ASSERT_TRUE (renderer.start (captureThreadsRate, 2));
    const auto& capture = renderer.getCaptureWriter();
    const auto block = captureThreadsRamp();

    int fed = 0;
    const auto feed = [&] (TapeRecorderRenderer::WriterWait wait)
    {
        const auto position = (double) fed * captureThreadsBlock / captureThreadsRate;
        ++fed;
        return renderer.write (block, 1.0, position, true, wait);
    };

    // Records until the writer thread is held in the disk.
    for (int b = 0; b < 2000 && !disk.gate->entered.wait (1); ++b)
        ASSERT_TRUE (feed (TapeRecorderRenderer::WriterWait::never));

    ASSERT_TRUE (disk.gate->entered.wait (20000));

    // The held write has not returned: what it holds is still in the FIFO,
    // with every frame fed since. The FIFO is filled to less than a block of room.
    const auto buffered = (juce::int64) fed * captureThreadsBlock - capture.getFramesWritten();
    const auto room = (juce::int64) capture.getCapacityFrames() - buffered;
    ASSERT_GE (room, 0);

    for (juce::int64 b = 0; b < room / captureThreadsBlock; ++b)
        ASSERT_TRUE (feed (TapeRecorderRenderer::WriterWait::never));

    // The host's offline render feeds one more block, which waits for room.
    std::atomic<bool> returned{false};
    bool kept = false;
    std::thread host ([&]
                      {
                          kept = feed (TapeRecorderRenderer::WriterWait::untilWritten);
                          returned.store (true); });

    // While it waits, it moves the idle pass off the writer thread the disk
    // holds (once held for CaptureWriterThread::stallMilliseconds): a second
    // writer thread runs then, and the block is known to wait.
    EXPECT_TRUE (testing_support::spinUntil ([&]
                                             { return CaptureWriterThread::getRunningCount() >= 2 || returned.load(); },
                                             60000));
    EXPECT_FALSE (returned.load());

    // The take stops while the block waits; then the disk answers.
    renderer.requestStop();
    disk.release();
    host.join();

    // The block was written, and the take holds every frame fed, without a failure.
    EXPECT_TRUE (kept);
    EXPECT_TRUE (renderer.stop()) << renderer.getFailureMessage();
    EXPECT_FALSE (renderer.hasFailed());
    EXPECT_EQ (renderer.getFailureMessage(), juce::String());
    EXPECT_EQ (renderer.getKeptFrames(), (juce::int64) fed * captureThreadsBlock);

    // The rendered take is the ramp, block after block (its last frame renders none).
    TapeTrack track (1);
    const auto merged = track.mergeRecordedTake (renderer, {});
    ASSERT_TRUE (merged.has_value());
    ASSERT_NE (merged->audio, nullptr);
    ASSERT_EQ ((juce::int64) merged->audio->getNumSamples(), (juce::int64) fed * captureThreadsBlock - 1);

    for (int i = 0; i < merged->audio->getNumSamples(); ++i)
        ASSERT_NEAR (merged->audio->getSample (0, i), (float) (i % captureThreadsBlock) / captureThreadsBlock, 1.0e-4f) << i;
}
