// A disk that holds every capture file's writes while four armed tracks are
// punched in and out: once the passes of each track are held at their bound
// and the held one fails, every later punch is lost, and the processor keeps
// a report of it for the editor while the disk still holds the writes, with
// the punches and the seconds not recorded. The take's outcome, once the disk
// answers, carries the same figures in the report's place. A punch whose
// tape the speed knob brings to rest is one punch, and a loss while no pass
// can be made ends in a report of its own. Run under ThreadSanitizer (CTest
// label "tsan").

#include "RecordingFixture.h"

#include "core/RecordingFailureReport.h"
#include "support/RecordingFaults.h"

#include <algorithm>
#include <array>
#include <functional>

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

namespace
{
    /** The fixture's transport blocks one by one, the message loop running
        every host block's worth, and the input frames fed while the tape
        recorded and moved: what an armed track losing all it gets loses. */
    struct RecordingLossByBlock : RecordingFixture,
                                  TapeTrack::Listener
    {
        juce::int64 due = 0;
        std::vector<TakeFailure> reports; // what track 1 told, in order

        void SetUp() override
        {
            RecordingFixture::SetUp();
            blockFrames = TapeTransport::blockSize;
            processor.getTrack (1).addListener (this);
        }

        void TearDown() override
        {
            processor.getTrack (1).removeListener (this);
            RecordingFixture::TearDown();
        }

        void recordingFailed (TapeTrack&, const TakeFailure& failure) override { reports.push_back (failure); }

        bool reported (TakeFailure::When when) const
        {
            return std::any_of (reports.begin(), reports.end(), [when] (const TakeFailure& f)
                                { return f.when == when; });
        }

        void recordBlock()
        {
            renderBlock();
            const auto& transport = processor.getTransport();

            if (transport.isRecording() && transport.isTapeMoving())
                due += blockFrames;

            if (inputIndex % hostBlock == 0)
                testing_support::runMessageLoop (1);
        }

        void record (double seconds)
        {
            for (int b = 0; b < (int) (seconds * sampleRate / blockFrames); ++b)
                recordBlock();
        }

        /** Punches out (if the tape records) and waits until the track told what its loss cost and every pass went. */
        std::vector<RecordingLedger::Failure> punchOutAndSettle (const std::function<bool()>& told)
        {
            if (processor.getTransport().isRecording())
                processor.getTransport().toggleRecord (true);

            EXPECT_TRUE (testing_support::pumpUntil ([&]
                                                     {
                                                         renderBlock (false);
                                                         return told() && rendersSettled(); },
                                                     20000));
            return processor.takeRecordingFailures();
        }
    };
} // namespace

TEST_F (RecordingLossByBlock, APunchOnATapeTheSpeedKnobBringsToRestIsOnePunch)
{
    // Every pass fails: all the punch gets is lost.
    const testing_support::ScopedUnwritableTemporaryFolder unwritable;
    auto& transport = processor.getTransport();
    auto& track = processor.getTrack (1);
    blockFrames = hostBlock;
    startRecording ({1}, true);
    blockFrames = TapeTransport::blockSize;
    due = inputIndex - punchedInAt;
    record (1.0);

    // The knob brings the tape to rest while it records; once at rest it
    // stays there, block by block.
    setParameter ("tape_speed", 0.0f);

    for (int b = 0; b < 20000 && transport.isTapeMoving(); ++b)
        recordBlock();

    ASSERT_FALSE (transport.isTapeMoving());

    for (int b = 0; b < (int) (0.5 * sampleRate / blockFrames); ++b)
    {
        recordBlock();
        ASSERT_FALSE (transport.isTapeMoving()) << "block " << b << " after the tape came to rest";
    }

    // Up again, still in the same punch.
    setParameter ("tape_speed", 0.5f);
    record (0.5);
    ASSERT_TRUE (transport.isRecording());
    ASSERT_TRUE (transport.isTapeMoving());

    const auto failures = punchOutAndSettle ([&]
                                             { return track.getFailedTakeCount() > 0; });
    ASSERT_EQ (failures.size(), 1u);
    SCOPED_TRACE (RecordingFailureReport::describe (failures[0]));
    EXPECT_EQ (track.getFailedTakeCount(), 1);
    EXPECT_EQ (failures[0].when, TakeFailure::When::duringTake);
    EXPECT_EQ (failures[0].keptSeconds, 0.0);
    EXPECT_EQ (failures[0].lostPunches, 1);
    EXPECT_NEAR (failures[0].lostSeconds * sampleRate, (double) due, blockFrames);

    // Told as it went, as one loss of one punch, which the outcome ended.
    for (const auto& report : reports)
    {
        EXPECT_EQ (report.lossNumber, failures[0].lossNumber);
        EXPECT_EQ (report.lostPunches, 1);
    }

    EXPECT_EQ (reports.back().when, TakeFailure::When::duringTake);
}

TEST_F (RecordingLossByBlock, ALossWhileNoPassCanBeMadeEndsInAParagraphOfItsOwn)
{
    auto& transport = processor.getTransport();
    const TrackRecorder::ScopedPassesOutOfMemory noPasses;

    setParameter ("rec_enabled_1", 1.0f);
    transport.requestPlay (true);
    record (0.1);
    transport.toggleRecord (true);

    for (int b = 0; b < 200 && !transport.isRecording(); ++b)
        recordBlock();

    ASSERT_TRUE (transport.isRecording());
    record (1.0);

    // Told while it goes on...
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return reported (TakeFailure::When::ongoing); },
                                             20000));
    record (1.0);

    // ... and once it ended, in the past, in the ongoing report's place.
    const auto failures = punchOutAndSettle ([&]
                                             { return reported (TakeFailure::When::inputLost); });
    ASSERT_EQ (failures.size(), 1u);
    const auto told = RecordingFailureReport::describe (failures[0]);
    SCOPED_TRACE (told);
    EXPECT_EQ (failures[0].when, TakeFailure::When::inputLost);
    EXPECT_EQ (failures[0].lostPunches, 1);
    EXPECT_NEAR (failures[0].lostSeconds * sampleRate, (double) due, blockFrames);
    EXPECT_EQ (told, "Track 1 could not record: there was not enough memory for its recording. Not recorded: 1 punch, " + RecordingFailureReport::formatSeconds (failures[0].lostSeconds) + " s of input.");
    EXPECT_EQ (processor.getTrack (1).getFailedTakeCount(), 0); // no take failed: none was made
    EXPECT_EQ (events[0].started, 0);
    EXPECT_EQ (reports.back().when, TakeFailure::When::inputLost);
    EXPECT_EQ (reports.back().lossNumber, reports.front().lossNumber);
}

TEST_F (RecordingLossByBlock, ATrackThatRecordsAgainTellsItsEarlierPassLossInThePast)
{
    // The takes' renders wait: the failed pass's outcome is still to come
    // when the track records again.
    auto& transport = processor.getTransport();
    auto& track = processor.getTrack (1);
    testing_support::ScopedHeldRenderThread heldRenders (transport.getRenderThread());

    {
        // The pass fails and the punch is lost, then the punch ends.
        const testing_support::ScopedUnwritableTemporaryFolder unwritable;
        blockFrames = hostBlock;
        startRecording ({1}, true);
        blockFrames = TapeTransport::blockSize;
        record (0.5);
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return reported (TakeFailure::When::ongoing); },
                                                 20000));
        transport.toggleRecord (true);
        record (0.1);
        ASSERT_FALSE (transport.isRecording());
    }

    const auto firstLoss = reports.back().lossNumber;

    // A punch in: the track records again into a new pass.
    transport.toggleRecord (true);

    for (int b = 0; b < 20000 && !track.isRecordingTake(); ++b)
        recordBlock();

    ASSERT_TRUE (track.isRecordingTake());
    record (0.25);

    // The first pass's loss is told of that pass, in the past.
    EXPECT_EQ (track.getFailedTakeCount(), 0); // its outcome is still to come
    const auto last = std::find_if (reports.rbegin(), reports.rend(), [firstLoss] (const TakeFailure& f)
                                    { return f.lossNumber == firstLoss; });
    ASSERT_NE (last, reports.rend());
    EXPECT_EQ (last->when, TakeFailure::When::ongoing);
    RecordingLedger::Failure told;
    static_cast<TakeFailure&> (told) = *last;
    told.track = 1;
    EXPECT_TRUE (RecordingFailureReport::describe (told).startsWith ("Track 1's earlier recording pass failed: the temporary recording file could not be created ("))
        << RecordingFailureReport::describe (told);
    EXPECT_TRUE (RecordingFailureReport::describe (told).contains ("). Not recorded in that pass: 1 punch, "))
        << RecordingFailureReport::describe (told);

    // The outcome then takes its place.
    heldRenders.release();
    punchOutAndSettle ([&]
                       { return track.getFailedTakeCount() == 1; });
    EXPECT_EQ (reports.back().lossNumber, firstLoss);
    EXPECT_EQ (reports.back().when, TakeFailure::When::duringTake);
}

namespace
{
    /** How the loss after a fast failure ends. */
    enum class LossEnd
    {
        punchOut, // Record pressed again: the tape plays on
        disarm,   // the track is disarmed while the tape records on
        newPass   // disarmed and armed again: the next pass records (and fails in its turn)
    };

    struct RecordingLossEnds : RecordingLossByBlock,
                               ::testing::WithParamInterface<LossEnd>
    {
    };
} // namespace

TEST_P (RecordingLossEnds, AFailedTakeTellsAllItsLossOnceTheLossEnded)
{
    // Every pass fails at once: a take keeps nothing, its outcome comes
    // within moments while the tape records on, and the track loses all.
    const testing_support::ScopedUnwritableTemporaryFolder unwritable;
    auto& transport = processor.getTransport();
    auto& track = processor.getTrack (1);
    blockFrames = hostBlock;
    startRecording ({1}, true);
    blockFrames = TapeTransport::blockSize;
    due = inputIndex - punchedInAt;

    for (int b = 0; b < 200000 && events[0].finished < 1; ++b)
        recordBlock();

    ASSERT_EQ (events[0].finished, 1);
    record (1.0);

    // The outcome waits for the loss to end: only ongoing reports so far.
    EXPECT_EQ (track.getFailedTakeCount(), 0);
    ASSERT_TRUE (reported (TakeFailure::When::ongoing));
    EXPECT_FALSE (reported (TakeFailure::When::duringTake));
    const auto firstDue = due;

    switch (GetParam())
    {
        case LossEnd::punchOut:
            transport.toggleRecord (true);
            break;
        case LossEnd::disarm:
        case LossEnd::newPass:
            setParameter ("rec_enabled_1", 0.0f);
            break;
    }

    // The first take is told then, whole, in the past.
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return track.getFailedTakeCount() == 1; },
                                             20000));
    EXPECT_EQ (reports.back().when, TakeFailure::When::duringTake);
    EXPECT_EQ (reports.back().lostPunches, 1);
    EXPECT_NEAR (reports.back().lostSeconds * sampleRate, (double) firstDue, blockFrames);
    const auto firstLoss = reports.back().lossNumber;
    record (0.25);

    if (GetParam() == LossEnd::newPass)
    {
        due = 0;
        setParameter ("rec_enabled_1", 1.0f);
        ASSERT_TRUE (transport.isRecording());

        for (int b = 0; b < 200000 && events[0].finished < 2; ++b)
            recordBlock();

        ASSERT_EQ (events[0].finished, 2);
        record (1.0);
    }

    const auto failures = punchOutAndSettle ([&]
                                             { return track.getFailedTakeCount() == (GetParam() == LossEnd::newPass ? 2 : 1); });

    // One paragraph per failed take, in the past, no live one left.
    ASSERT_EQ (failures.size(), GetParam() == LossEnd::newPass ? 2u : 1u);

    for (const auto& failure : failures)
    {
        SCOPED_TRACE (RecordingFailureReport::describe (failure));
        EXPECT_EQ (failure.when, TakeFailure::When::duringTake);
        EXPECT_EQ (failure.lostPunches, 1);
    }

    EXPECT_EQ (failures[0].lossNumber, firstLoss);
    EXPECT_NEAR (failures[0].lostSeconds * sampleRate, (double) firstDue, blockFrames);

    if (GetParam() == LossEnd::newPass)
    {
        EXPECT_NE (failures[1].lossNumber, firstLoss);
        EXPECT_NEAR (failures[1].lostSeconds * sampleRate, (double) due, blockFrames);
    }
}

INSTANTIATE_TEST_SUITE_P (Ends, RecordingLossEnds,
                          ::testing::Values (LossEnd::punchOut, LossEnd::disarm, LossEnd::newPass),
                          [] (const ::testing::TestParamInfo<LossEnd>& paramInfo)
                          {
                              switch (paramInfo.param)
                              {
                                  case LossEnd::punchOut:
                                      return std::string ("PunchOut");
                                  case LossEnd::disarm:
                                      return std::string ("Disarm");
                                  case LossEnd::newPass:
                                      return std::string ("NewPass");
                              }

                              return std::string();
                          });
