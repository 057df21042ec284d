// Recording with the audio on a thread of its own, as a host runs it: the
// capture, the session hand-over, the take render, the file writer and the
// message thread all meet here. Run under ThreadSanitizer (CTest label "tsan").

#include "RecordingFixture.h"
#include "common/MessageThread.h"

#include "engine/recording/CaptureWriter.h"
#include "support/GuardedAudioThread.h"
#include "support/RecordingFaults.h"

#include <atomic>
#include <thread>

using namespace recordingTests;

using RecordingThreads = RecordingFixture;

TEST_F (RecordingThreads, ArmRecordStopAndRenderWithTheAudioOnItsOwnThread)
{
    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};

    // Track 1 is armed on the message thread, track 2 by the host's audio
    // thread (its session work is handed to the message thread).
    setParameter ("rec_enabled_1", 1.0f);

    std::thread audio ([&]
                       {
                           while (running.load())
                           {
                               if (blocks.load() == 5)
                                   setParameter ("rec_enabled_2", 1.0f);

                               renderBlock();
                               ++blocks;
                               // The fixture renders offline, so the capture waits
                               // for its writer rather than outrunning it; nothing
                               // here waits for another thread (the checks below
                               // poll). Yield so the other threads get the cores.
                               std::this_thread::yield();
                           } });

    const auto waitFor = [&] (auto&& condition, int milliseconds)
    {
        for (int i = 0; i < milliseconds / 10 && !condition(); ++i)
            testing_support::runMessageLoop (10);

        return condition();
    };

    ASSERT_TRUE (waitFor ([&]
                          { return blocks.load() > 10; },
                          20000));

    auto& transport = processor.getTransport();
    transport.toggleRecord (true);
    transport.requestPlay (true);

    EXPECT_TRUE (waitFor ([&]
                          { return processor.isTrackRecording (1) && processor.isTrackRecording (2); },
                          20000));

    // The GUI reads the preview while the audio thread captures.
    const auto until = blocks.load() + 100;
    size_t points = 0;
    waitFor ([&]
             { points = processor.getTrack (1).getRecordedSegments().size(); return blocks.load() > until; },
             testing_support::workBoundMilliseconds);

    transport.toggleRecord (true);

    const auto finished = [&]
    { return events[0].finished == 1 && events[1].finished == 1 && !processor.isAnyTrackRecording(); };
    EXPECT_TRUE (waitFor (finished, 20000));

    running.store (false);
    audio.join();
    testing_support::runMessageLoop (50);

    EXPECT_GT (points, 0u);

    for (int t = 1; t <= 2; ++t)
    {
        const auto take = readAll (takeFileOf (t));
        EXPECT_GT (take.getNumSamples(), 0) << t;
    }

    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Record Audio");
}

TEST_F (RecordingThreads, TrackArmedByAutomationDuringAnOfflinePassCapturesFromItsNextBlock)
{
    // Track 1 records; track 2 is armed by the host's render thread in the
    // middle of the pass, while the message loop does not turn at all.
    startRecording ({1});

    constexpr int armedAtBlock = 40, blocks = 300;
    juce::int64 armedAtInput = -1;

    std::thread render ([&]
                        {
                            for (int b = 0; b < blocks; ++b)
                            {
                                if (b == armedAtBlock)
                                {
                                    setParameter ("rec_enabled_2", 1.0f);
                                    armedAtInput = inputIndex;
                                }

                                renderBlock();
                            } });
    render.join();

    const auto armedFrames = inputIndex - armedAtInput;
    stopRecordingAndWait ({1, 2});

    auto& track = processor.getTrack (2);
    EXPECT_EQ (track.getFailedTakeCount(), 0);
    EXPECT_EQ (events[1].started, 1);

    // Every sample from the arming on is in the take, in place: the take
    // starts with the block after the arming and holds the input sample for
    // sample (but for its 5 ms fades at both ends, and the last frame of the
    // pass, which renders none).
    const auto take = readAll (takeFileOf (2));
    ASSERT_EQ (take.getNumSamples(), armedFrames - 1);
    const auto fade = (int) std::llround (sampleRate * 0.005);
    int mismatches = 0;

    for (int f = fade; f < take.getNumSamples() - fade; ++f)
        if (std::abs (take.getSample (0, f) - inputSample (2, armedAtInput + f, 0, sampleRate)) > 2.0e-4f)
            ++mismatches;

    EXPECT_EQ (mismatches, 0);
    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Record Audio");
}

TEST_F (RecordingThreads, RealTimePassThatFallsBehindKeepsItsTakeUpToTheLastGoodBlock)
{
    processor.setNonRealtime (false);
    testing_support::ScopedStalledCaptureStreams disk;

    startRecording ({1}, true);
    const auto start = punchedInAt; // the first block after the press records
    ASSERT_EQ (inputIndex, start + hostBlock);

    // The disk holds the writer; the capture's FIFO fills, and the block
    // that finds no room ends the pass for the track. What the FIFO holds
    // reaches the file once the disk is back, and that is the take.
    renderSeconds (0.1);
    ASSERT_TRUE (disk.gate->entered.wait (20000));
    renderSeconds (CaptureWriter::bufferSeconds + 0.5);
    disk.release();

    stopRecordingAndWait ({1});

    auto& track = processor.getTrack (1);
    EXPECT_EQ (track.getFailedTakeCount(), 1);
    EXPECT_EQ (events[0].renderStarted, 1);

    const auto failures = processor.takeRecordingFailures();
    ASSERT_EQ (failures.size(), 1u);
    EXPECT_EQ (failures[0].track, 1);
    EXPECT_EQ (failures[0].reason, "the disk could not keep up with the recording");

    // The failure tells the length of the clip the take left: the take's
    // frames, one fewer than the input it kept (the last frame renders none).
    const auto take = readAll (takeFileOf (1));
    EXPECT_NEAR (failures[0].keptSeconds, take.getNumSamples() / sampleRate, 1.0e-4);
    EXPECT_FLOAT_EQ ((float) failures[0].keptSeconds, track.getEnd() - track.getStart());

    // At least the FIFO's two seconds, and not the half second after it.
    const auto kept = (juce::int64) take.getNumSamples() + 1;
    EXPECT_GE (kept, (juce::int64) (CaptureWriter::bufferSeconds * sampleRate) - hostBlock);
    EXPECT_LT (kept, inputIndex - start - (juce::int64) (0.4 * sampleRate));

    // The take is the input from the block recording started on, without a
    // gap, up to the last good block.
    const auto fade = (int) std::llround (sampleRate * 0.005);
    int mismatches = 0;

    for (int f = fade; f < take.getNumSamples() - fade; ++f)
        if (std::abs (take.getSample (0, f) - inputSample (1, start + f, 0, sampleRate)) > 2.0e-4f)
            ++mismatches;

    EXPECT_EQ (mismatches, 0);
    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Record Audio");
}

TEST_F (RecordingThreads, PunchInWhileTheTapeRollsTakesEveryTrackFromTheBlockWhereRecordTookEffect)
{
    useFourInputs();
    processor.setNonRealtime (false);

    for (int t = 1; t <= 4; ++t)
        setParameter ("rec_enabled_" + juce::String (t), 1.0f);

    auto& transport = processor.getTransport();
    transport.requestPlay (true);

    // Well under the capture's 2 s of FIFO after the punch-in, so the passes
    // hold even if the writer threads never ran meanwhile.
    constexpr int blocksAfter = 60;
    std::atomic<int> recordBlock{-1};
    juce::int64 recordFrom = -1;

    testing_support::GuardedAudioThread audio (
        [] (int) {},
        [&] (int block)
        {
            const auto from = recordBlock.load();

            if (from >= 0 && block > from + blocksAfter)
                return;

            const auto before = transport.isRecording();
            const auto index = inputIndex;
            renderBlock();

            if (!before && transport.isRecording())
            {
                recordFrom = index;
                recordBlock.store (block);
            }
        });

    audio.start();
    ASSERT_TRUE (audio.renderAtLeast (40)); // the tape rolls at full speed

    // Record pressed on the message thread while the audio thread plays on.
    transport.toggleRecord (true);

    EXPECT_TRUE (audio.waitFor ([&]
                                {
                                    const auto from = recordBlock.load();
                                    return from >= 0 && audio.getBlocksRendered() > from + blocksAfter + 1; }));
    audio.stop();

    const auto counts = audio.getCounts();
    EXPECT_EQ (counts.heap, 0u);
    EXPECT_EQ (counts.locks, 0u);
    EXPECT_EQ (counts.waits, 0u);

    const auto end = inputIndex;
    stopRecordingAndWait ({1, 2, 3, 4});

    // Record took effect at one of the 32-sample blocks of the host block
    // that saw the transport start recording (the press may land while a
    // host block is under way). Every track's take starts there: it holds
    // all of the input from that block on (but the last frame, which renders
    // none), sample for sample (but for its 5 ms fades). A pass made after
    // the transport began recording would miss blocks at the start.
    const auto fade = (int) std::llround (sampleRate * 0.005);

    for (int t = 1; t <= 4; ++t)
    {
        SCOPED_TRACE (t);
        EXPECT_EQ (processor.getTrack (t).getFailedTakeCount(), 0);
        const auto take = readAll (takeFileOf (t));
        const auto start = end - (take.getNumSamples() + 1);
        EXPECT_GE (start, recordFrom);
        EXPECT_LT (start, recordFrom + hostBlock);
        EXPECT_EQ ((start - recordFrom) % TapeTrack::blockSize, 0);
        int mismatches = 0;

        for (int f = fade; f < take.getNumSamples() - fade; ++f)
            if (std::abs (take.getSample (0, f) - inputSample (t, start + f, 0, sampleRate)) > 2.0e-4f)
                ++mismatches;

        EXPECT_EQ (mismatches, 0);
    }

    // All four started at the same block.
    EXPECT_EQ (readAll (takeFileOf (1)).getNumSamples(), readAll (takeFileOf (4)).getNumSamples());
}

TEST_F (RecordingThreads, StopNeverWaitsForAStalledDiskAndTheTakeLandsWhenTheWriterFinishes)
{
    testing_support::ScopedStalledCaptureStreams disk;

    startRecording ({1});
    renderSeconds (0.5);
    ASSERT_TRUE (disk.gate->entered.wait (20000));

    // Stop: the message thread hears of it on its next round, ends the pass
    // and goes on while the disk still holds the pass's writer.
    processor.getTransport().toggleRecord (true);
    auto& track = processor.getTrack (1);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return !track.isRecordingTake(); },
                                             20000));
    EXPECT_GT (disk.gate->held.load(), 0);
    EXPECT_EQ (events[0].finished, 0);

    // The take lands once the disk lets the writer finish.
    disk.release();
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return events[0].finished == 1; },
                                             20000));
    EXPECT_EQ (track.getFailedTakeCount(), 0);
    EXPECT_EQ (events[0].renderStarted, 1);
    EXPECT_GT (readAll (takeFileOf (1)).getNumSamples(), (int) (0.4 * sampleRate));
}

TEST_F (RecordingThreads, RealTimePassWithThePreviewReadingAndArmingDuringItNeitherAllocatesNorLocksNorWakes)
{
    processor.setNonRealtime (false);
    startRecording ({1});

    // Well under the capture's 2 s of FIFO, so the pass holds even if the
    // writer threads never ran meanwhile.
    constexpr int armAtBlock = 20, lastBlock = 80;
    std::vector<TapeSegment> preview;
    preview.reserve (1);

    testing_support::GuardedAudioThread audio (
        [] (int) {},
        [&] (int block)
        {
            if (block > lastBlock)
                return;

            // Arming by automation reaches the track on the audio thread.
            if (block == armAtBlock)
                processor.getTrack (2).setRecordEnabled (true);

            renderBlock();
        });

    audio.start();

    // The editor's recording preview reads both passes while they capture.
    size_t pointsSeen = 0;
    EXPECT_TRUE (audio.waitFor ([&]
                                {
                                    preview = processor.getTrack (1).getRecordedSegments();
                                    pointsSeen = std::max (pointsSeen, preview.size());
                                    processor.getTrack (2).getRecordedSegments();
                                    return audio.getBlocksRendered() > lastBlock; }));
    audio.stop();

    const auto counts = audio.getCounts();
    EXPECT_EQ (counts.heap, 0u);
    EXPECT_EQ (counts.locks, 0u);
    EXPECT_EQ (counts.tryLocks, 0u);
    EXPECT_EQ (counts.waits, 0u);
    EXPECT_EQ (counts.wakes, 0u);
    EXPECT_GT (pointsSeen, 0u);

    stopRecordingAndWait ({1, 2});

    for (int t = 1; t <= 2; ++t)
    {
        EXPECT_EQ (processor.getTrack (t).getFailedTakeCount(), 0) << t;
        EXPECT_GT (readAll (takeFileOf (t)).getNumSamples(), 0) << t;
    }
}

TEST_F (RecordingThreads, ArmingFromInsideTheBlockOnTheMessageThreadLeavesThePassWorkToItsNextRound)
{
    // Some hosts render offline on the message thread: a track armed or
    // disarmed from inside the block (a learned controller) must not make or
    // end a pass there, since that starts or stops threads.
    struct ArmingEvents : TapeTrack::Listener
    {
        int changes = 0;
        void recordEnabledChanged (TapeTrack&, bool) override { ++changes; }
    } arming;

    startRecording ({1});
    renderSeconds (0.2);

    auto& track = processor.getTrack (1);
    track.addListener (&arming);

    {
        const MessageThread::AudioScope insideBlock;
        track.setRecordEnabled (false);
        EXPECT_EQ (arming.changes, 0);
        EXPECT_TRUE (track.isRecordingTake());
    }

    // The message thread's next round ends the take.
    EXPECT_TRUE (testing_support::pumpUntil ([&]
                                             { return arming.changes == 1 && events[0].finished == 1; },
                                             20000));
    EXPECT_FALSE (track.isRecordingTake());
    EXPECT_EQ (track.getFailedTakeCount(), 0);
    EXPECT_GT (readAll (takeFileOf (1)).getNumSamples(), 0);
    track.removeListener (&arming);
}
