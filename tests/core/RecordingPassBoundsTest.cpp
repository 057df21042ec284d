// A host toggling recording faster than the takes render: the ended passes of
// every track, the passes alive and the threads stay bounded, no recorded
// input is lost, and everything goes once the renders caught up; a track
// whose take is held at that bound plays as one whose take ended. Run under
// ThreadSanitizer (CTest label "tsan").

#include "RecordingFixture.h"

#include "engine/CaptureWriterThread.h"
#include "engine/TapeRecordingSession.h"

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

    struct RecordingPassBounds : RecordingFixture
    {
        /** Every stretch's input lies in the track's clip where the tape ran
            (no two stretches share tape here). */
        void expectStretchesInClip (int t, const std::vector<PassBoundsStretch>& stretches)
        {
            auto& track = processor.getTrack (t);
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

        /** Every take begun has ended, no track records or waits on a pass, and every pass is gone. */
        bool rendersSettled()
        {
            for (int t = 1; t <= 4; ++t)
                if (events[t - 1].finished < events[t - 1].started || processor.isTrackRecording (t) || processor.getTrack (t).getWaitingPassCount() > 0)
                    return false;

            return TapeRecordingSession::getLiveCount() == 0;
        }

        /** Punches in with the REC key and records blocks; notes the stretch
            of input the take captured and where on the tape it began. */
        void recordStretch (int blocks, std::vector<PassBoundsStretch>& stretches)
        {
            auto& transport = processor.getTransport();
            transport.toggleRecord (true);

            for (int b = 0; b < 50 && !transport.isRecording(); ++b)
                renderBlock();

            ASSERT_TRUE (transport.isRecording());

            PassBoundsStretch stretch;
            stretch.input = inputIndex;
            stretch.position = transport.getBlockStartPosition();

            for (int b = 0; b < blocks; ++b)
                renderBlock();

            stretch.length = inputIndex - stretch.input;
            stretches.push_back (stretch);
        }

        /** Each track's own output (its tape after the playback gain, and the
            input it monitors) over a few blocks of silent input, as RMS. */
        std::array<float, 4> renderTrackLevels()
        {
            constexpr int blocks = 8;
            std::array<double, 4> squares{};

            for (int b = 0; b < blocks; ++b)
            {
                renderBlock (false);

                for (int t = 1; t <= 4; ++t)
                {
                    const auto* out = buffer.getReadPointer (processor.getChannelIndexInProcessBlockBuffer (false, t, 0));

                    for (int i = 0; i < blockFrames; ++i)
                        squares[(size_t) t - 1] += (double) out[i] * out[i];
                }
            }

            std::array<float, 4> levels{};

            for (size_t i = 0; i < levels.size(); ++i)
                levels[i] = (float) std::sqrt (squares[i] / (blocks * blockFrames));

            return levels;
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
    PassBoundsRenderGate gate (transport.getRenderThread());
    testing_support::runMessageLoop (20);
    const auto threadsBefore = countPassBoundsThreads();
    ASSERT_EQ (TapeRecordingSession::getLiveCount(), 0);

    std::vector<PassBoundsStretch> stretches;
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

    // All of it is one "Record Audio" step, which takes every track back to its empty clip.
    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Record Audio");
    ASSERT_TRUE (processor.getUndoManager().undo());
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
        auto& track = processor.getTrack (t);
        tones[t - 1] = testing_support::writeSineWav (folders.getFile().getChildFile ("tone " + juce::String (t) + ".wav"),
                                                      300.0 + 110.0 * t, tapeSeconds, sampleRate);
        track.setResetClipOnLoad (true);
        processor.getClipData (t).setLocation ({SampleLocation::file, {}, tones[t - 1].getFullPathName()}, ClipData::Undo::no);

        // The new clip reaches the audio thread at the start of its next block.
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 {
                                                     renderBlock (false);
                                                     return !track.isLoading() && track.getSampleLengthInSeconds() >= (float) tapeSeconds - 0.01f; },
                                                 20000));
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
    PassBoundsRenderGate gate (transport.getRenderThread());
    testing_support::runMessageLoop (20);
    std::vector<PassBoundsStretch> stretches;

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
    // all of them are one "Record Audio" step.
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

    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Record Audio");
    ASSERT_TRUE (processor.getUndoManager().undo());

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
