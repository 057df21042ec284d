// A host toggling recording faster than the takes render: the ended passes of
// every track, the passes alive and the threads stay bounded, no recorded
// input is lost, and everything goes once the renders caught up. Run under
// ThreadSanitizer (CTest label "tsan").

#include "RecordingFixture.h"

#include "engine/CaptureWriterThread.h"
#include "engine/TapeRecordingSession.h"

#include <memory>

using namespace recordingTests;

namespace
{
    using RecordingPassBounds = RecordingFixture;

    int countPassBoundsThreads()
    {
        return juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false).size();
    }

    /** Counts the recording ends the transport delivers on the message thread. */
    struct PassBoundsEdges : TapeTransport::Listener
    {
        void recordingStateChanged (bool recording) override
        {
            if (!recording)
                ++stops;
        }

        int stops = 0;
    };

    /** Holds the render thread in a job of its own until released (or destroyed). */
    struct PassBoundsRenderGate
    {
        explicit PassBoundsRenderGate (RenderThread& thread)
        {
            thread.addJob ([open = released] (int)
                           { open->wait (60000); },
                           0);
        }

        ~PassBoundsRenderGate() { release(); }
        void release() { released->signal(); }

        std::shared_ptr<juce::WaitableEvent> released = std::make_shared<juce::WaitableEvent> (true);
    };

    /** One round's recorded input: from input index `input` on, laid from tape position `position` on. */
    struct PassBoundsStretch
    {
        juce::int64 input = 0, length = 0;
        double position = 0.0;
    };
} // namespace

TEST_F (RecordingPassBounds, RecordTogglesFasterThanRendersKeepPassesAndThreadsBoundedAndLoseNoInput)
{
    constexpr int rounds = 30;
    constexpr int recordedBlocks = 12; // 6144 frames a round, 128 ms
    useFourInputs();

    auto& transport = processor.getTransport();
    PassBoundsEdges edges;
    transport.addListener (&edges);

    for (int t = 1; t <= 4; ++t)
        setParameter ("rec_enabled_" + juce::String (t), 1.0f);

    transport.requestPlay (true);
    renderSeconds (0.05);

    // Nothing renders until the rounds are over: every toggle comes faster
    // than a render.
    PassBoundsRenderGate gate (transport.getRenderThread());
    testing_support::runMessageLoop (20);
    const auto threadsBefore = countPassBoundsThreads();
    ASSERT_EQ (TapeRecordingSession::getLiveCount(), 0);

    std::vector<PassBoundsStretch> stretches;
    int mostThreads = 0, mostPasses = 0, mostWaiting = 0;

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE (round);
        transport.toggleRecord (true);

        for (int b = 0; b < 50 && !transport.isRecording(); ++b)
            renderBlock();

        ASSERT_TRUE (transport.isRecording());

        PassBoundsStretch stretch;
        stretch.input = inputIndex;
        stretch.position = transport.getBlockStartPosition();

        for (int b = 0; b < recordedBlocks; ++b)
            renderBlock();

        stretch.length = inputIndex - stretch.input;
        stretches.push_back (stretch);

        // Stop, and the message thread handles the stop before the next round.
        transport.toggleRecord (true);
        renderBlock();
        ASSERT_FALSE (transport.isRecording());
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return edges.stops > round; },
                                                 20000));

        renderBlock();

        mostThreads = juce::jmax (mostThreads, countPassBoundsThreads());
        mostPasses = juce::jmax (mostPasses, TapeRecordingSession::getLiveCount());

        for (int t = 1; t <= 4; ++t)
            mostWaiting = juce::jmax (mostWaiting, processor.getTrack (t).getWaitingPassCount());

        EXPECT_LE (CaptureWriterThread::getRunningCount(), 1);
    }

    // Each track: its ended passes, and the one it records into.
    EXPECT_LE (mostWaiting, TrackRecorder::maximumWaitingPasses);
    EXPECT_LE (mostPasses, 4 * (TrackRecorder::maximumWaitingPasses + 1));
    EXPECT_LE (mostThreads, threadsBefore + 1); // the one writer thread of every pass

    // The renders catch up: every take begun ends, none failed, and the
    // passes are gone.
    gate.release();
    const auto settled = [&]
    {
        for (int t = 1; t <= 4; ++t)
            if (events[t - 1].finished < events[t - 1].started || processor.isTrackRecording (t) || processor.getTrack (t).getWaitingPassCount() > 0)
                return false;

        return TapeRecordingSession::getLiveCount() == 0;
    };

    ASSERT_TRUE (testing_support::pumpUntil (settled, 120000));
    transport.removeListener (&edges);

    for (int t = 1; t <= 4; ++t)
    {
        SCOPED_TRACE (t);
        auto& track = processor.getTrack (t);
        EXPECT_GE (events[t - 1].started, 1);
        EXPECT_LE (events[t - 1].started, rounds);
        EXPECT_EQ (track.getFailedTakeCount(), 0);

        // Every round's input lies in the track's clip where the tape ran,
        // later takes over earlier ones (no two rounds share tape here).
        const auto take = readAll (takeFileOf (t));
        ASSERT_GT (take.getNumSamples(), 0);

        for (const auto& stretch : stretches)
        {
            const auto middle = stretch.input + stretch.length / 2;
            const auto frame = (int) std::llround ((stretch.position - track.getStart()) * sampleRate + (double) (middle - stretch.input));
            constexpr int compared = 256;
            ASSERT_GE (frame, 0);
            ASSERT_LE (frame + compared, take.getNumSamples());

            // The tape position is known to the block: look for the input
            // within a block or two of where it should be.
            bool found = false;

            for (int shift = -2 * hostBlock; shift <= 2 * hostBlock && !found; ++shift)
            {
                found = true;

                for (int k = 0; k < compared && found; ++k)
                    found = std::abs (take.getSample (0, frame + k) - inputSample (t, middle + shift + k, 0, sampleRate)) < 2.0e-4f;
            }

            EXPECT_TRUE (found) << "round at input " << stretch.input;
        }
    }

    // All of it is one "Record Audio" step, which takes every track back to its empty clip.
    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Record Audio");
    ASSERT_TRUE (processor.getUndoManager().undo());
    testing_support::runMessageLoop (50);

    for (int t = 1; t <= 4; ++t)
        EXPECT_EQ (ClipState::fromValueTree (processor.getClipData (t).getSampleNode()).location.scheme, SampleLocation::none) << t;
}
