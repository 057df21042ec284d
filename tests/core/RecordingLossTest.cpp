// A disk that holds every capture file's writes while four armed tracks are
// punched in and out: once the passes of each track are held at their bound
// and the held one fails, every later punch is lost, and the processor keeps
// a report of it for the editor while the disk still holds the writes, with
// the punches and the seconds not recorded. The take's outcome, once the disk
// answers, carries the same figures in the report's place. Run under
// ThreadSanitizer (CTest label "tsan").

#include "RecordingFixture.h"

#include "core/RecordingFailureReport.h"
#include "support/RecordingFaults.h"

#include <array>

using namespace recordingTests;

namespace
{
    /** Counts the recording ends the transport delivers on the message thread. */
    struct LossEdges : TapeTransport::Listener
    {
        void recordingStateChanged (bool recording) override
        {
            if (!recording)
                ++stops;
        }

        int stops = 0;
    };

    /** What the test saw of one track's input: the frames and punches no pass took. */
    struct LossSeen
    {
        juce::int64 lostFrames = 0;
        int lostPunches = 0;
    };

    using RecordingLoss = RecordingFixture;
} // namespace

TEST_F (RecordingLoss, PassesHeldInAStalledDiskTellAtOnceWhatIsNotRecorded)
{
    constexpr int punches = 14;
    constexpr int punchBlocks = 40; // 0.43 s: the held pass's FIFO fills in its fifth punch
    processor.setNonRealtime (false);
    testing_support::ScopedStalledCaptureStreams disk;
    useFourInputs();

    auto& transport = processor.getTransport();
    LossEdges edges;
    transport.addListener (&edges);

    for (int t = 1; t <= 4; ++t)
        setParameter ("rec_enabled_" + juce::String (t), 1.0f);

    transport.requestPlay (true);
    renderSeconds (0.05);

    // A block whose track is not recording a take after it was lost: the
    // track's pass refused it (or the pass it failed had taken only part of it).
    std::array<LossSeen, 4> seen{};

    for (int punch = 0; punch < punches; ++punch)
    {
        SCOPED_TRACE (punch);
        transport.toggleRecord (true);
        std::array<bool, 4> keptAny{};
        std::array<juce::int64, 4> lostInPunch{};

        for (int b = 0; b < punchBlocks + 1; ++b)
        {
            renderBlock();

            if (!transport.isRecording())
                continue; // still pending

            for (int t = 1; t <= 4; ++t)
            {
                if (processor.getTrack (t).isRecordingTake())
                    keptAny[(size_t) t - 1] = true;
                else
                    lostInPunch[(size_t) t - 1] += blockFrames;
            }
        }

        ASSERT_TRUE (transport.isRecording());

        for (size_t i = 0; i < seen.size(); ++i)
        {
            seen[i].lostFrames += lostInPunch[i];
            seen[i].lostPunches += (!keptAny[i] && lostInPunch[i] > 0) ? 1 : 0;
        }

        transport.toggleRecord (true);
        renderBlock();
        ASSERT_FALSE (transport.isRecording());
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return edges.stops > punch; },
                                                 20000));
        renderBlock();
    }

    transport.removeListener (&edges);

    for (size_t i = 0; i < seen.size(); ++i)
    {
        // The bound's passes and the held one took the first punches; the
        // rest were lost whole.
        EXPECT_GE (seen[i].lostPunches, 3) << i;
        EXPECT_LT (seen[i].lostPunches, punches - TrackRecorder::maximumWaitingPasses) << i;
    }

    // While the disk still holds every write, the processor keeps for the
    // editor, for each track, what it did not record so far.
    std::array<RecordingLedger::Failure, 4> reports{};
    const auto reportsMatch = [&]
    {
        for (auto& failure : processor.takeRecordingFailures())
            if (failure.when == TakeFailure::When::ongoing)
                reports[(size_t) failure.track - 1] = failure;

        for (size_t i = 0; i < reports.size(); ++i)
            if (reports[i].lostPunches != seen[i].lostPunches || std::abs (reports[i].lostSeconds * sampleRate - (double) seen[i].lostFrames) > blockFrames)
                return false;

        return true;
    };

    EXPECT_TRUE (testing_support::pumpUntil (reportsMatch, 20000));
    EXPECT_FALSE (disk.gate->open.load());

    for (int t = 1; t <= 4; ++t)
        EXPECT_EQ (events[t - 1].finished, 0) << t; // the disk still holds every take

    for (size_t i = 0; i < reports.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (reports[i].track, (int) i + 1);
        EXPECT_EQ (reports[i].lostPunches, seen[i].lostPunches);
        EXPECT_NEAR (reports[i].lostSeconds * sampleRate, (double) seen[i].lostFrames, blockFrames);
        EXPECT_EQ (reports[i].reason, "the disk could not keep up with the recording");
        EXPECT_EQ (processor.getTrack ((int) i + 1).getFailedTakeCount(), 0); // no take's outcome is in
        EXPECT_EQ (RecordingFailureReport::describe (reports[i]),
                   "Track " + juce::String (i + 1) + " is not recording: the disk could not keep up with the recording. Not recorded so far: " + juce::String (seen[i].lostPunches) + " punches, " + RecordingFailureReport::formatSeconds (reports[i].lostSeconds) + " s of input.");
    }

    // Once the disk answers, each track's failed take carries what was not
    // recorded, and nothing is told twice.
    disk.release();
    std::array<std::vector<RecordingLedger::Failure>, 4> outcomes{};
    const auto landed = [&]
    {
        for (auto& failure : processor.takeRecordingFailures())
            outcomes[(size_t) failure.track - 1].push_back (failure);

        for (int t = 1; t <= 4; ++t)
            if (events[t - 1].finished < events[t - 1].started || processor.isTrackRecording (t) || processor.getTrack (t).getWaitingPassCount() > 0)
                return false;

        return true;
    };

    for (int i = 0; i < 3000 && !landed(); ++i)
    {
        testing_support::runMessageLoop (10);
        renderBlock (false);
    }

    ASSERT_TRUE (landed());

    for (size_t i = 0; i < outcomes.size(); ++i)
    {
        SCOPED_TRACE (i);
        int punchesTold = 0;
        double secondsTold = 0.0;

        for (const auto& failure : outcomes[i])
        {
            EXPECT_NE (failure.when, TakeFailure::When::ongoing);
            punchesTold += failure.lostPunches;
            secondsTold += failure.lostSeconds;
        }

        EXPECT_EQ (processor.getTrack ((int) i + 1).getFailedTakeCount(), 1);
        EXPECT_EQ (punchesTold, seen[i].lostPunches);
        EXPECT_NEAR (secondsTold * sampleRate, (double) seen[i].lostFrames, blockFrames);
    }
}
