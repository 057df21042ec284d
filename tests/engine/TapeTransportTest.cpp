/*
 * Speed tests for TapeTransport. They cover pitch keys and bend, the tape speed knob, key release
 * order, spin-up and spin-down under the lag smoother, cueing and winding, the ends of a linear
 * tape, the handshake of a record press with listeners, loop wrapping, and the delivery of posted
 * recording changes. Every test drives the transport one block at a time through process(), either
 * directly or through the fixture's run helpers. Each test reads speeds, motor level and flags
 * after enough blocks for the smoother to settle.
 */
#include "TransportTestSupport.h"

#include <cmath>

using namespace transport_test;

namespace
{
    // Turning wobble off before any test body runs makes getCurrentSpeed exact, so equality with
    // tight tolerances is meaningful.
    struct SpeedFixture : TransportFixture
    {
        void SetUp() override
        {
            TransportFixture::SetUp();
            transport.setWobble (0.0f); // no wow, flutter or drift: the speed is exact
        }
    };
} // namespace

TEST_F (SpeedFixture, PitchKeysPlayAtTheirSemitoneRatio)
{
    struct Case
    {
        int note;
        double ratio;
    };

    // The ratio is 2^((note - 60) / 12): key 60 gives unity, 72 gives 2, 48 gives 0.5 and 84 gives
    // 4. Three seconds is enough for the smoother to reach the target.
    for (const auto c : {Case{72, 2.0}, Case{48, 0.5}, Case{60, 1.0}, Case{67, std::pow (2.0, 7.0 / 12.0)},
                         Case{84, 4.0}})
    {
        transport.handleNoteOn (c.note, 100);
        runSeconds (3.0);
        EXPECT_TRUE (transport.isPlaying()) << "a held pitch key plays the tape";
        EXPECT_NEAR (transport.getCurrentSpeed(), c.ratio, 1.0e-4 * c.ratio) << "note " << c.note;
        transport.handleNoteOff (c.note);
        // Three more seconds after the note-off let the tape stop before the next key, so each
        // case starts from rest.
        runSeconds (3.0);
        EXPECT_FALSE (transport.isPlaying());
    }
}

TEST_F (SpeedFixture, KeysOutsideThePitchRangeDoNotPlay)
{
    // Each listed key lies below 48 or above 84, the lowest and highest pitch keys the test above
    // plays. None of them may start the tape or change the pitch ratio.
    for (int note : {0, 35, 39, 45, 47, 85, 127})
    {
        transport.handleNoteOn (note, 100);
        run (10);
        EXPECT_FALSE (transport.isPlaying()) << note;
        transport.handleNoteOff (note);
    }

    EXPECT_EQ (transport.getPitchRatio(), 1.0);
}

TEST_F (SpeedFixture, PitchBendAndTapeSpeedScaleThePlaybackSpeed)
{
    struct Case
    {
        double bend;
        double tapeSpeed;
        int note;
        double expected;
    };

    // Full bend is ±7 semitones and the tape speed multiplies the result. For the last case: note
    // 48 is -12 semitones, a bend of 0.5 adds +3.5, giving 2 × 2^(-8.5/12), about 1.25.
    const Case cases[] = {
        {1.0, 1.0, 60, std::pow (2.0, 7.0 / 12.0)},
        {-1.0, 1.0, 60, std::pow (2.0, -7.0 / 12.0)},
        {0.0, 0.75, 60, 0.75},
        {0.0, 0.75, 72, 1.5},
        {0.5, 2.0, 48, 2.0 * std::pow (2.0, -8.5 / 12.0)},
    };

    for (const auto& c : cases)
    {
        transport.setPitchBend (c.bend);
        transport.setTapeSpeed (c.tapeSpeed);
        transport.handleNoteOn (c.note, 100);
        runSeconds (3.0);
        EXPECT_NEAR (transport.getCurrentSpeed(), c.expected, 1.0e-4 * c.expected)
            << "bend " << c.bend << " speed " << c.tapeSpeed << " note " << c.note;
        transport.handleNoteOff (c.note);
        runSeconds (3.0);
    }
}

TEST_F (SpeedFixture, ReleasingKeysFallsBackToTheLastPressedHeldKey)
{
    transport.requestPlay (true);
    transport.handleNoteOn (48, 100);
    transport.handleNoteOn (72, 100);
    transport.process();
    EXPECT_DOUBLE_EQ (transport.getPitchRatio(), 2.0);

    transport.handleNoteOff (72);
    transport.process();
    // Releasing the newest key falls back to the other key still held, 48.
    EXPECT_DOUBLE_EQ (transport.getPitchRatio(), 0.5);

    transport.handleNoteOff (48);
    runSeconds (2.0);
    EXPECT_TRUE (transport.isPlaying()) << "the play request keeps the tape going";
    // With no key left held but play still requested, the pitch stays at the last pressed key
    // rather than returning to unity.
    EXPECT_DOUBLE_EQ (transport.getPitchRatio(), 2.0) << "the last pressed key, 72";
    EXPECT_NEAR (transport.getCurrentSpeed(), 2.0, 1.0e-4);

    // Stopping with no key held returns the pitch to unity.
    transport.setStopHeld (true);
    transport.setStopHeld (false);
    run (2);
    EXPECT_FALSE (transport.isPlaying());
    EXPECT_DOUBLE_EQ (transport.getPitchRatio(), 1.0);
}

TEST_F (SpeedFixture, NoteOffForAKeyNotHeldChangesNothing)
{
    transport.handleNoteOff (64);
    transport.handleNoteOff (64);
    run (5);
    EXPECT_FALSE (transport.isPlaying());
    EXPECT_EQ (transport.getPitchRatio(), 1.0);

    transport.handleNoteOn (67, 100);
    transport.handleNoteOff (70);
    run (5);
    EXPECT_TRUE (transport.isPlaying());
    EXPECT_DOUBLE_EQ (transport.getPitchRatio(), std::pow (2.0, 7.0 / 12.0));
}

TEST_F (SpeedFixture, SpinUpAndDownFollowTheLagWithoutOvershootAndTheTapeStaysAtRest)
{
    // Time for the smoothed speed to reach the target after Play: the
    // smoother is a critically damped-ish second-order low-pass at
    // ((1 - lag^0.1) * 99.5 + 0.5) Hz of block time.
    struct Case
    {
        float lag;
        double minSeconds;
        double maxSeconds;
    };

    // With the existing formula, lag 0 gives 100 Hz, lag 0.5 gives about 7.2 Hz (0.5^0.1 ≈ 0.933)
    // and lag 1 gives 0.5 Hz. The time windows per case follow from these cutoffs.
    for (const auto c : {Case{0.0f, 0.001, 0.02}, Case{0.5f, 0.05, 0.12}, Case{1.0f, 0.7, 1.6}})
    {
        TapeTransport t;
        t.prepare (transportSampleRate);
        t.setWobble (0.0f);
        t.setTapeLag (c.lag);
        t.requestPlay (true);

        double previous = 0.0;
        int reachedAt = -1;
        float previousLevel = 0.0f;

        for (int block = 0; block < 3 * blocksPerSecond; ++block)
        {
            t.process();
            const double s = t.getSmoothedSpeed();
            // Rising steadily until the target is reached, then settling within a fraction of a percent below it.
            if (reachedAt < 0)
            {
                // The small 1e-12 slack allows for rounding while still catching any real dip
                // during the rise.
                ASSERT_GE (s, previous - 1.0e-12) << "lag " << c.lag << " block " << block;
            }
            else
            {
                ASSERT_GE (s, 0.995) << "lag " << c.lag << " block " << block;
            }

            ASSERT_LE (s, 1.0) << "overshoot at lag " << c.lag;
            ASSERT_LE (t.getMotorLevel(), 1.05f) << "the level smoother may swing slightly past";
            ASSERT_GE (t.getMotorLevel(), 0.0f);

            if (reachedAt < 0 && s >= 1.0)
                reachedAt = block;

            if (block > 0)
            {
                // getPreviousMotorLevel must report exactly the level of the block before, so the
                // test keeps its own copy of the previous level to compare.
                EXPECT_EQ (t.getPreviousMotorLevel(), previousLevel);
            }

            previous = s;
            previousLevel = t.getMotorLevel();
        }

        ASSERT_GE (reachedAt, 0) << "lag " << c.lag;
        // Adding 1 turns the index of the block that reached the target into a count of blocks
        // elapsed.
        const double seconds = (reachedAt + 1) / (double) blocksPerSecond;
        EXPECT_GE (seconds, c.minSeconds) << "lag " << c.lag;
        EXPECT_LE (seconds, c.maxSeconds) << "lag " << c.lag;
        EXPECT_TRUE (t.isTapeMoving());
        EXPECT_FLOAT_EQ (t.getMotorLevel(), 1.0f);

        // Brought to rest, by the speed knob while it plays or by STOP, the
        // tape slows without going past rest and then stays there: the
        // smoother never rings back past the resting speed (a resting tape
        // read as moving again would begin a new punch).
        for (const auto byStop : {false, true})
        {
            SCOPED_TRACE (byStop ? "STOP" : "speed knob");

            if (byStop)
            {
                t.setStopHeld (true);
                t.setStopHeld (false);
            }
            else
            {
                t.setTapeSpeed (0.0);
            }

            int restingAt = -1;

            for (int block = 0; block < 3 * blocksPerSecond; ++block)
            {
                t.process();
                const double s = t.getSmoothedSpeed();

                if (restingAt < 0)
                {
                    ASSERT_LE (s, 1.0) << "lag " << c.lag << " block " << block;
                    ASSERT_GE (s, 0.0) << "lag " << c.lag << " block " << block;

                    if (!t.isTapeMoving())
                        restingAt = block;
                }
                else
                {
                    ASSERT_FALSE (t.isTapeMoving()) << "lag " << c.lag << " block " << block << " after rest at " << restingAt;
                    // After the tape first reads as stopped, the smoothed speed must stay within
                    // restingSpeed of zero, so isTapeMoving never turns true again.
                    ASSERT_LE (std::abs (s), TapeTransport::restingSpeed) << "lag " << c.lag << " block " << block;
                }
            }

            ASSERT_GE (restingAt, 0) << "lag " << c.lag;
            EXPECT_EQ (t.getSmoothedSpeed(), 0.0);

            // Running again from rest, for the next way of stopping.
            t.setTapeSpeed (1.0);
            t.requestPlay (true);

            for (int block = 0; block < 3 * blocksPerSecond; ++block)
                t.process();

            ASSERT_GE (t.getSmoothedSpeed(), 0.995) << "lag " << c.lag;
            ASSERT_LE (t.getSmoothedSpeed(), 1.0) << "lag " << c.lag;
        }
    }
}

TEST_F (SpeedFixture, CueAndWindSpeedsAndLevels)
{
    struct Case
    {
        bool playing;
        bool forward;
        double speed;
        float level;
    };

    // With the tape stopped, winding runs at ±12 and is silent. During play, cueing runs at ±6
    // with a motor level of 0.7.
    const Case cases[] = {
        {false, true, 12.0, 0.0f},
        {false, false, -12.0, 0.0f},
        {true, true, 6.0, 0.7f},
        {true, false, -6.0, 0.7f},
    };

    for (const auto& c : cases)
    {
        TapeTransport t;
        t.prepare (transportSampleRate);
        t.setWobble (0.0f);

        if (c.playing)
        {
            t.requestPlay (true);

            for (int i = 0; i < blocksPerSecond; ++i)
                t.process();
        }

        // Transport keys 41 (fast forward) and 40 (rewind).
        t.handleNoteOn (c.forward ? 41 : 40, 100);

        for (int i = 0; i < 3 * blocksPerSecond; ++i)
            t.process();

        EXPECT_NEAR (t.getCurrentSpeed(), c.speed, 1.0e-3) << c.playing << c.forward;
        EXPECT_NEAR (t.getMotorLevel(), c.level, 1.0e-3) << c.playing << c.forward;
        EXPECT_EQ (t.isFastForwarding(), c.forward);
        EXPECT_EQ (t.isRewinding(), !c.forward);
        EXPECT_EQ (t.isPlaying(), c.playing);

        t.handleNoteOff (c.forward ? 41 : 40);

        for (int i = 0; i < 3 * blocksPerSecond; ++i)
            t.process();

        // Releasing the wind key returns the tape to play speed and level if play was on, or to
        // rest if it was off.
        EXPECT_NEAR (t.getCurrentSpeed(), c.playing ? 1.0 : 0.0, 1.0e-3);
        EXPECT_NEAR (t.getMotorLevel(), c.playing ? 1.0f : 0.0f, 1.0e-3);
    }
}

TEST_F (SpeedFixture, BothWindButtonsHeldCancelEachOther)
{
    transport.setFastForwardHeld (true);
    transport.handleNoteOn (40, 100); // rewind key releases fast forward
    run (10);
    EXPECT_TRUE (transport.isRewinding());
    EXPECT_FALSE (transport.isFastForwarding());

    // The wind parameters act only while the host plays; fast forward wins.
    transport.handleNoteOff (40);
    // No setHostPlaying call precedes this, so neither parameter winds the tape, even with both
    // set.
    transport.setFastForwardParameter (true);
    transport.setRewindParameter (true);
    run (10);
    EXPECT_FALSE (transport.isFastForwarding());
    EXPECT_FALSE (transport.isRewinding());
}

TEST_F (SpeedFixture, PlayAfterWindingAnnouncesTheJump)
{
    transport.setFastForwardHeld (true);
    runSeconds (0.5);
    EXPECT_GT (transport.getPosition(), 1.0f);
    EXPECT_FLOAT_EQ (transport.getMotorLevel(), 0.0f) << "winding is silent";
    // Winding itself announces no jumps; only the move to play below does.
    EXPECT_TRUE (log.jumps.empty());

    transport.requestPlay (true);
    transport.process();
    ASSERT_EQ (log.jumps.size(), 1u);
    EXPECT_TRUE (transport.isPlaying());
    // The announced jump lands at the position where playback starts, within 0.05.
    EXPECT_NEAR (log.jumps[0], transport.getBlockStartPosition(), 0.05f);
}

TEST_F (SpeedFixture, LinearTapeStopsAtItsEnds)
{
    struct Case
    {
        float start;
        bool reverse;
        float end;
    };

    // From 899.5 going forward or from 0.5 in reverse, three seconds at unity speed is more than
    // enough to reach the end of the tape.
    for (const auto c : {Case{899.5f, false, 900.0f}, Case{0.5f, true, 0.0f}})
    {
        TapeTransport t;
        EventLog events;
        t.addListener (&events);
        t.prepare (transportSampleRate);
        t.setWobble (0.0f);
        t.setLinearTapeMode (1);
        t.setReverse (c.reverse);
        // locatorTriggered moves the tape there on the next process() call, which is why the
        // position is checked only after one block.
        t.locatorTriggered (c.start);
        t.process();
        ASSERT_FLOAT_EQ (t.getPosition(), c.start);

        t.requestPlay (true);

        for (int i = 0; i < 3 * blocksPerSecond; ++i)
            t.process();

        EXPECT_EQ (t.getPosition(), c.end);
        EXPECT_FALSE (t.isPlaying());
        EXPECT_FALSE (t.isTapeMoving());
        EXPECT_EQ (t.getCurrentSpeed(), 0.0);
        EXPECT_EQ (t.getMotorLevel(), 0.0f);

        // The button state is posted to the message thread.
        EXPECT_EQ (events.buttonChanges, 0);
        deliverPostedMessages ([&]
                               { return events.buttonChanges >= 1; });
        EXPECT_EQ (events.buttonChanges, 1);

        t.removeListener (&events);
    }
}

TEST_F (SpeedFixture, LinearTapeEndEndsARecording)
{
    transport.setLinearTapeMode (1);
    // Starting 0.2 from the 900 end, the take runs into the end within the one second that
    // follows.
    seek (899.8f);
    transport.toggleRecord (true);
    transport.requestPlay (true);
    run (20);
    EXPECT_TRUE (transport.isRecording());

    runSeconds (1.0);
    EXPECT_FALSE (transport.isRecording());
    EXPECT_FLOAT_EQ (transport.getPosition(), 900.0f);

    deliverPostedMessages ([&]
                           { return log.recordingStates.size() >= 2; });
    EXPECT_EQ (log.recordingStates, (std::vector<bool>{true, false}));
}

TEST_F (SpeedFixture, ARecordPressIsAnnouncedPendingAndTheMovingTapeWaitsForTheListeners)
{
    // What a listener sees inside the button notification of each press, and
    // whether a block run from inside that call (the audio thread meanwhile)
    // already records: the tracks make their passes in that call.
    struct PressListener : TapeTransport::Listener
    {
        explicit PressListener (TapeTransport& t)
            : transport (t)
        {
        }

        void transportButtonStateChanged() override
        {
            pendingSeen.push_back (transport.isRecordPending());
            passesWanted.push_back (transport.needsRecordingPasses());
            // Running a block from inside the notification stands in for the audio thread during
            // that call: the test checks that recording does not begin until the listeners have
            // returned.
            transport.process();
            recordingInTheCall.push_back (transport.isRecording());
        }

        TapeTransport& transport;
        std::vector<bool> pendingSeen, passesWanted, recordingInTheCall;
    } press (transport);

    transport.setTapeLag (0.0f);
    transport.requestPlay (true);
    run (20);
    ASSERT_TRUE (transport.isTapeMoving());
    transport.addListener (&press);

    transport.toggleRecord (true);
    EXPECT_EQ (press.pendingSeen, (std::vector<bool>{true}));
    EXPECT_EQ (press.passesWanted, (std::vector<bool>{true}));
    EXPECT_EQ (press.recordingInTheCall, (std::vector<bool>{false}));
    EXPECT_TRUE (transport.isRecordPending());

    // The press announced, the next block starts recording.
    run (1);
    // The first block after the announcement turns the pending press into a recording.
    EXPECT_TRUE (transport.isRecording());
    EXPECT_FALSE (transport.isRecordPending());

    // The second press ends it; its listeners see neither pending nor recording.
    transport.toggleRecord (false); // a release does nothing
    EXPECT_EQ (press.pendingSeen.size(), 1u);
    transport.toggleRecord (true);
    // On the press that ends the take, listeners see neither pending nor a need for passes.
    EXPECT_EQ (press.pendingSeen, (std::vector<bool>{true, false}));
    EXPECT_EQ (press.passesWanted, (std::vector<bool>{true, false}));
    EXPECT_FALSE (transport.isRecording());

    transport.removeListener (&press);
}

TEST_F (SpeedFixture, LoopTapeWrapsWhilePlaying)
{
    transport.setTapeLengthParameter (1.0f);
    // On a loop 1 long at speed 2, the tape wraps about twice a second; the position must stay in
    // [0, 1) every block, in both directions.
    transport.setTapeSpeed (2.0);
    transport.requestPlay (true);

    for (int i = 0; i < 4 * blocksPerSecond; ++i)
    {
        transport.process();
        ASSERT_GE (transport.getPosition(), 0.0f);
        ASSERT_LT (transport.getPosition(), 1.0f);
        ASSERT_LE (transport.getBlockStartPosition(), 1.0f);
    }

    transport.setReverse (true);

    for (int i = 0; i < 4 * blocksPerSecond; ++i)
    {
        transport.process();
        ASSERT_GE (transport.getPosition(), 0.0f);
        ASSERT_LT (transport.getPosition(), 1.0f);
    }

    EXPECT_NEAR (transport.getCurrentSpeed(), -2.0, 1.0e-4);
}

TEST_F (SpeedFixture, EveryRecordingChangeReachesTheMessageThreadHoweverLongItWasAway)
{
    // A hundred recording passes, each started in a block and ended by a stop
    // in a block, with the message thread away the whole time (an offline
    // render): its listeners hear every start and end, in order, and the
    // button state after the last end.
    transport.setTapeLag (0.0f);

    // Each pass starts recording and then stops the tape with zero lag. The message thread is not
    // serviced in between, so all 200 changes pile up undelivered.
    for (int pass = 0; pass < 100; ++pass)
    {
        transport.toggleRecord (true);
        transport.requestPlay (true);
        run (20);
        ASSERT_TRUE (transport.isRecording()) << pass;
        transport.setStopHeld (true);
        transport.setStopHeld (false);
        run (20);
        ASSERT_FALSE (transport.isRecording()) << pass;
    }

    log.buttonChanges = 0;
    deliverPostedMessages ([&]
                           { return log.recordingStates.size() >= 200 && log.buttonChanges > 0; });

    ASSERT_EQ (log.recordingStates.size(), 200u);

    for (size_t i = 0; i < log.recordingStates.size(); ++i)
        ASSERT_EQ (log.recordingStates[i], i % 2 == 0) << i;

    EXPECT_EQ (log.buttonChanges, 1) << "repeats of the button state fold into one";
}
