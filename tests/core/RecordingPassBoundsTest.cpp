// A host toggling recording faster than the takes render: the ended passes of
// every track, the passes alive and the threads stay bounded, no recorded
// input is lost, and everything goes once the renders caught up; a track
// whose take is held at that bound plays as one whose take ended. Run under
// ThreadSanitizer (CTest label "tsan").

#include "RecordingFixture.h"

#include "engine/recording/CaptureWriterThread.h"
#include "engine/recording/TapeRecordingSession.h"
#include "support/RecordingFaults.h"

#include <array>
#include <memory>

using namespace recordingTests;

namespace
{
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

    struct RecordingPassBounds : RecordingFixture
    {
        /** Punches in with the REC key and records blocks; notes the stretch
            of input the take captured and where on the tape it began. */
        void recordStretch (int blocks, std::vector<RecordedStretch>& stretches)
        {
            auto& transport = processor.getTransport();
            transport.toggleRecord (true);

            for (int b = 0; b < 50 && !transport.isRecording(); ++b)
                renderBlock();

            ASSERT_TRUE (transport.isRecording());

            RecordedStretch stretch;
            stretch.input = inputIndex;
            stretch.position = transport.getBlockStartPosition();

            for (int b = 0; b < blocks; ++b)
                renderBlock();

            stretch.length = inputIndex - stretch.input;
            stretches.push_back (stretch);
        }

        /** Undoes the "Record Audio" steps at the top of the history; returns how many. */
        int undoRecordingSteps()
        {
            auto& undo = processor.getUndoManager();
            int undone = 0;

            while (undo.getUndoDescription() == "Record Audio" && undo.undo())
                ++undone;

            return undone;
        }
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
    testing_support::ScopedHeldRenderThread gate (transport.getRenderThread());
    testing_support::runMessageLoop (20);
    const auto threadsBefore = countPassBoundsThreads();
    ASSERT_EQ (TapeRecordingSession::getLiveCount(), 0);

    std::vector<RecordedStretch> stretches;
    int mostThreads = 0, mostPasses = 0, mostWaiting = 0;

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_NO_FATAL_FAILURE (recordStretch (recordedBlocks, stretches));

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
    ASSERT_TRUE (testing_support::pumpUntil ([this]
                                             { return rendersSettled(); },
                                             120000));
    transport.removeListener (&edges);

    for (int t = 1; t <= 4; ++t)
    {
        SCOPED_TRACE (t);
        auto& track = processor.getTrack (t);
        EXPECT_GE (events[t - 1].started, 1);
        EXPECT_LE (events[t - 1].started, rounds);
        EXPECT_EQ (track.getFailedTakeCount(), 0);

        // Every round's input lies in the track's clip where the tape ran,
        // later takes over earlier ones.
        expectStretchesInClip (t, stretches);
    }

    // The punches are "Record Audio" steps (a take held on through later
    // punches is in the step of the punch it began in); undoing them takes
    // every track back to its empty clip.
    EXPECT_GE (undoRecordingSteps(), 1);
    EXPECT_FALSE (processor.getUndoManager().canUndo());
    testing_support::runMessageLoop (50);

    for (int t = 1; t <= 4; ++t)
        EXPECT_EQ (ClipState::fromValueTree (processor.getClipData (t).getSampleNode()).location.scheme, SampleLocation::none) << t;
}

TEST_F (RecordingPassBounds, PunchOutOfAHeldPassBringsTheTapeBackInEveryMonitoringMode)
{
    constexpr int recordedBlocks = 12;
    constexpr auto tapeSeconds = 5.0;
    useFourInputs();
    setParameter ("tape_length", (float) tapeSeconds);

    auto& transport = processor.getTransport();
    transport.setMonitorSwitchingMode (0);
    transport.setMonitoringInput (false);

    // A tone of its own on every track's tape, the whole loop long.
    juce::File tones[4];

    for (int t = 1; t <= 4; ++t)
    {
        ASSERT_NO_FATAL_FAILURE (tones[t - 1] = loadTone (t, tapeSeconds));
        setParameter ("rec_enabled_" + juce::String (t), 1.0f);
    }

    // Each track's tape as it sounds without a take, the input not heard.
    transport.requestPlay (true);
    renderSeconds (0.05, false);
    const auto fullTape = renderTrackLevels();

    for (auto level : fullTape)
        ASSERT_GT (level, 0.01f);

    PassBoundsEdges edges;
    transport.addListener (&edges);
    const juce::ScopeGuard edgesRemoved{[&]
                                        { transport.removeListener (&edges); }};
    testing_support::ScopedHeldRenderThread gate (transport.getRenderThread());
    testing_support::runMessageLoop (20);
    std::vector<RecordedStretch> stretches;

    // A punch in and out with the REC key; the message thread hears of its end.
    const auto punch = [&]
    {
        ASSERT_NO_FATAL_FAILURE (recordStretch (recordedBlocks, stretches));

        const auto stopsBefore = edges.stops;
        transport.toggleRecord (true);
        renderBlock (false);
        ASSERT_FALSE (transport.isRecording());
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return edges.stops > stopsBefore; },
                                                 20000));
    };

    // Nothing renders: the first takes leave every track with as many ended
    // passes waiting as it may keep, and the next take of each is held.
    const auto atTheBound = [&]
    {
        for (int t = 1; t <= 4; ++t)
            if (processor.getTrack (t).getWaitingPassCount() < TrackRecorder::maximumWaitingPasses)
                return false;

        return true;
    };

    for (int p = 0; p < 2 * TrackRecorder::maximumWaitingPasses && !atTheBound(); ++p)
        ASSERT_NO_FATAL_FAILURE (punch());

    ASSERT_TRUE (atTheBound());

    struct MonitoringCase
    {
        const char* name;
        bool automatic, inputHeard;
        int tapeMode; // 1: the input and the tape heard together
        float playbackGain;
    };

    const MonitoringCase cases[]{
        {"automatic", true, false, 0, 1.0f},
        {"automatic, input and tape together", true, false, 1, 1.0f},
        {"input heard", false, true, 0, 0.0f},
        {"input and tape heard together", false, true, 1, 0.5f},
        {"input not heard", false, false, 0, 1.0f},
    };

    for (const auto& mode : cases)
    {
        SCOPED_TRACE (mode.name);
        transport.setMonitorSwitchingMode (mode.automatic ? 1 : 0);

        if (!mode.automatic)
            transport.setMonitoringInput (mode.inputHeard);

        transport.setMonitorTapeMode (mode.tapeMode);
        ASSERT_NO_FATAL_FAILURE (punch());

        // The held passes capture nothing while the tape plays on, and every
        // track plays as one whose take ended.
        std::size_t recordedPoints[4];

        for (int t = 1; t <= 4; ++t)
        {
            ASSERT_EQ (processor.getTrack (t).getWaitingPassCount(), TrackRecorder::maximumWaitingPasses) << t;
            recordedPoints[t - 1] = processor.getTrack (t).getRecordedSegments().size();
        }

        renderSeconds (0.05, false); // the gains' ramps
        const auto levels = renderTrackLevels();

        for (int t = 1; t <= 4; ++t)
        {
            SCOPED_TRACE (t);
            auto& track = processor.getTrack (t);
            EXPECT_FALSE (track.isRecordingTake());
            EXPECT_NEAR (levels[(size_t) t - 1] / fullTape[(size_t) t - 1], mode.playbackGain, 0.05f);
            EXPECT_EQ (track.getRecordedSegments().size(), recordedPoints[t - 1]);
        }
    }

    // The renders catch up: every take ends in its clip, none failed, and
    // undoing the punches' steps gives the tracks their tones back.
    gate.release();
    ASSERT_TRUE (testing_support::pumpUntil ([this]
                                             { return rendersSettled(); },
                                             120000));

    for (int t = 1; t <= 4; ++t)
    {
        SCOPED_TRACE (t);
        EXPECT_EQ (processor.getTrack (t).getFailedTakeCount(), 0);
        expectStretchesInClip (t, stretches);
    }

    EXPECT_GE (undoRecordingSteps(), 1);

    for (int t = 1; t <= 4; ++t)
        EXPECT_EQ (ClipState::fromValueTree (processor.getClipData (t).getSampleNode()).location.path, tones[t - 1].getFullPathName()) << t;

    // The tones load again before the tracks go.
    EXPECT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 renderBlock (false);

                                                 for (int t = 1; t <= 4; ++t)
                                                     if (processor.getTrack (t).isLoading() || processor.getTrack (t).getLocation().path != tones[t - 1].getFullPathName())
                                                         return false;

                                                 return true; },
                                             20000));
}
