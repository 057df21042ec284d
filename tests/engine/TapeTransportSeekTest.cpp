/*
 * Tests for how TapeTransport moves its position. They cover seeks that wrap on a loop and clamp
 * on a linear tape, return-to-zero and locator keys, host time and host start and stop, retrig on
 * the first key, and a recording that fixes the tape length. The fixture's log collects what the
 * transport announces to its listeners: jumps, button changes, recording states and monitoring
 * changes. The tests compare those records with the transport's own getters.
 */
#include "TransportTestSupport.h"

using namespace transport_test;

TEST_F (TransportFixture, SeeksWrapOnALoopAndClampOnALinearTape)
{
    struct Case
    {
        int linearMode;
        float target;
        float expected;
    };

    // In loop mode, with a length of 10, targets wrap modulo the length: -1 gives 9, 25 gives 5,
    // 10 gives 0 and -10.5 gives 9.5. In linear mode, targets clamp to 0..900, whatever the length
    // parameter says.
    const Case cases[] = {
        {0, -1.0f, 9.0f},
        {0, 25.0f, 5.0f},
        {0, 10.0f, 0.0f},
        {0, 9.5f, 9.5f},
        {0, -10.5f, 9.5f},
        {1, 1000.0f, 900.0f},
        {1, -3.0f, 0.0f},
        {1, 450.25f, 450.25f},
    };

    transport.setTapeLengthParameter (10.0f);

    for (const auto& c : cases)
    {
        transport.setLinearTapeMode (c.linearMode);
        // Starting each case from 4 ensures every target differs from the current position; a seek
        // to where the tape already is would announce no jump (see the next test).
        seek (4.0f);
        log.jumps.clear();

        seek (c.target);
        EXPECT_NEAR (transport.getPosition(), c.expected, 1.0e-5f) << "target " << c.target;
        // Each seek must announce exactly one jump, and that jump must carry the wrapped or
        // clamped position, not the raw target.
        ASSERT_EQ (log.jumps.size(), 1u);
        EXPECT_NEAR (log.jumps[0], c.expected, 1.0e-5f);
    }
}

TEST_F (TransportFixture, SeekToTheCurrentPositionAnnouncesNothing)
{
    seek (3.0f);
    log.jumps.clear();
    seek (3.0f);
    EXPECT_TRUE (log.jumps.empty());
}

TEST_F (TransportFixture, ReturnToZeroAndLocatorsJumpAtOnce)
{
    transport.setWobble (0.0f);
    // Locator index 1 is the one key 44 reaches below, so it is given a position before the tape
    // runs.
    transport.getLocator (1).setPosition (5.0f);
    transport.requestPlay (true);
    runSeconds (1.0);
    ASSERT_GT (transport.getPosition(), 0.5f);

    // Return-to-zero button, then key 37.
    transport.getReturnToZeroLocator().setPressed (true);
    transport.process();
    EXPECT_LT (transport.getPosition(), 0.001f);
    ASSERT_FALSE (log.jumps.empty());
    EXPECT_EQ (log.jumps.back(), 0.0f);
    transport.getReturnToZeroLocator().setPressed (false);

    // The tape is moved away from zero again so that key 37 has a real jump to make.
    runSeconds (0.5);
    transport.handleNoteOn (37, 100);
    transport.process();
    EXPECT_LT (transport.getPosition(), 0.001f);
    transport.handleNoteOff (37);

    // Key 44 goes to locator 2.
    transport.handleNoteOn (44, 100);
    transport.process();
    EXPECT_NEAR (transport.getPosition(), 5.0f, 0.001f);
    // The locator stays lit only while its key is held; the note-off clears it.
    EXPECT_TRUE (transport.getLocator (1).isLit());
    transport.handleNoteOff (44);
    EXPECT_FALSE (transport.getLocator (1).isLit());
}

TEST_F (TransportFixture, LocatorChangesAnnounceTheButtonState)
{
    const int before = log.buttonChanges;
    transport.getLocator (0).setPressed (true);
    transport.getLocator (0).setPressed (false);
    transport.handleNoteOn (43, 100); // reverse key
    EXPECT_TRUE (transport.isReverseKeyHeld());
    transport.handleNoteOff (43);
    // Four changes are expected: locator press, locator release, reverse key on and reverse key
    // off.
    EXPECT_EQ (log.buttonChanges - before, 4);
}

TEST_F (TransportFixture, HostReturnToZeroWhileStopped)
{
    seek (6.0f);
    // Host time moving back to 0 is read as a return to zero. While stopped, the jump happens in
    // the same block.
    transport.setHostTimeInSeconds (3.0f);
    transport.process();
    transport.setHostTimeInSeconds (0.0f);
    transport.process();
    EXPECT_EQ (transport.getPosition(), 0.0f);
}

TEST_F (TransportFixture, HostReturnToZeroWhileCoastingWaitsForTheTapeToRest)
{
    transport.setWobble (0.0f);
    transport.setTapeLag (1.0f);
    transport.requestPlay (true);
    runSeconds (2.0);
    // Pressing and releasing stop with a lag of 1 leaves the tape coasting; the ASSERT below
    // confirms it is still moving.
    transport.setStopHeld (true);
    transport.setStopHeld (false);
    run (5);
    ASSERT_TRUE (transport.isTapeMoving());

    transport.setHostTimeInSeconds (3.0f);
    transport.setHostTimeInSeconds (0.0f);
    run (5);
    // The return to zero is held back until the tape rests, so after 5 blocks the position has not
    // jumped yet.
    EXPECT_GT (transport.getPosition(), 0.5f) << "still coasting";

    runSeconds (4.0);
    EXPECT_FALSE (transport.isTapeMoving());
    // The smoother's last small swing may still creep a millisecond of tape.
    EXPECT_NEAR (transport.getPosition(), 0.0f, 0.005f);
}

TEST_F (TransportFixture, RetrigSeeksToZeroOnTheFirstKeyOfAPhrase)
{
    transport.setWobble (0.0f);
    transport.setReturnToZeroOnKey (true);
    seek (4.0f);

    transport.handleNoteOn (60, 100);
    transport.process();
    EXPECT_LT (transport.getPosition(), 0.01f);

    runSeconds (1.0);
    const float before = transport.getPosition();
    // A second key during the phrase must not seek again, so the position keeps advancing from
    // where the first key left it.
    transport.handleNoteOn (64, 100); // a second key while one is held
    transport.process();
    EXPECT_GT (transport.getPosition(), before);
}

TEST_F (TransportFixture, HostStartAndStopWithAutoPlay)
{
    transport.setWobble (0.0f);
    transport.setAutoPlay (true);
    transport.setHostPlaying (true);
    transport.process();
    EXPECT_TRUE (transport.isPlaying());

    transport.setHostPlaying (false);
    transport.process();
    EXPECT_FALSE (transport.isPlaying());

    // Without auto play a host start stops the tape.
    transport.setAutoPlay (false);
    transport.requestPlay (true);
    transport.process();
    EXPECT_TRUE (transport.isPlaying());
    // With auto play off, a host start stops a tape that the play button started.
    transport.setHostPlaying (true);
    transport.process();
    EXPECT_FALSE (transport.isPlaying());
}

TEST_F (TransportFixture, LocatorParameterJumpsWhenTheHostStarts)
{
    transport.getLocator (2).setPosition (7.5f);
    transport.getLocator (2).setParameterState (true);
    transport.process();
    // Setting the locator parameter alone does not move the tape; the jump waits for the host to
    // start.
    EXPECT_EQ (transport.getPosition(), 0.0f);

    transport.setHostPlaying (true);
    transport.process();
    EXPECT_NEAR (transport.getPosition(), 7.5f, 0.01f);
}

TEST_F (TransportFixture, LengthDefiningRecordingHoldsTheTapeUntilReset)
{
    transport.setWobble (0.0f);
    transport.setLinearTapeMode (1);
    transport.setRecordingDefinesTapeLength (1);
    transport.setTapeLengthParameter (10.0f);
    transport.toggleRecord (true);
    EXPECT_TRUE (transport.isRecordPending());

    transport.requestPlay (true);
    run (20);
    ASSERT_TRUE (transport.isRecording());
    EXPECT_TRUE (transport.isTapeLengthLocked());
    EXPECT_EQ (transport.isRecordingTapeLength(), 1);
    // While a length-defining recording runs, the length is locked and the effective length is the
    // linear 900, not the parameter's 10.
    EXPECT_EQ (transport.getEffectiveTapeLength(), 900.0f);

    runSeconds (1.0);
    transport.toggleRecord (true);
    EXPECT_FALSE (transport.isRecording());
    // The second record press ends the take and brings speed, smoothed speed and motor level all
    // to zero within 10 blocks, with no coasting.
    run (10);
    EXPECT_EQ (transport.getCurrentSpeed(), 0.0);
    EXPECT_EQ (transport.getSmoothedSpeed(), 0.0);
    EXPECT_EQ (transport.getMotorLevel(), 0.0f);
    EXPECT_FALSE (transport.isTapeMoving());

    transport.setTapeLengthParameter (3.5f);
    EXPECT_EQ (transport.getTapeLength(), 10.0f) << "locked while the takes are committed";
    transport.setLinearTapeMode (0);
    // Once the length is reset, the parameter value set while locked, 3.5, becomes the tape
    // length; the transport then reports loop mode and the tape moves again.
    EXPECT_EQ (transport.resetTapeLengthAfterRecording(), 3.5f);
    EXPECT_FALSE (transport.isLinearMode());
    run (10);
    EXPECT_GT (transport.getCurrentSpeed(), 0.5);

    deliverPostedMessages ([&]
                           { return log.recordingStates.size() >= 2; });
    // Recording states reach the log only through posted messages, so they are delivered here
    // before the on-then-off sequence is checked.
    EXPECT_EQ (log.recordingStates, (std::vector<bool>{true, false}));
}

TEST_F (TransportFixture, AutomaticMonitoringFollowsArmingAndPlay)
{
    transport.setAnyTrackArmed (true);
    // Arming a track with the tape stopped turns monitoring on with no explicit request.
    EXPECT_TRUE (transport.isMonitoringInput());

    transport.requestPlay (true);
    transport.process();
    EXPECT_FALSE (transport.isMonitoringInput()) << "playing back the tape";

    transport.setMonitoringInput (true);
    EXPECT_TRUE (transport.isMonitoringInput()) << "override";

    transport.setMonitorSwitchingMode (0);
    transport.setMonitoringInput (false);
    EXPECT_FALSE (transport.isMonitoringInput());

    transport.setMonitorSwitchingMode (1);
    // Switching the mode back to 1 discards the manual override, so monitoring again follows play,
    // which is off while the tape plays.
    EXPECT_FALSE (transport.isMonitoringInput()) << "override dropped, tape playing";
    EXPECT_GE (log.monitoringChanges, 4);
}
