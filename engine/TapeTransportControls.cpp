// The transport's operations outside the block step: MIDI keys, buttons,
// parameter setters, recording and monitoring switches, notifications and
// getters. The block step is in TapeTransport.cpp.
#include "TapeTransport.h"

#include <cmath>

namespace
{
    // Notes 48 to 84 inclusive are pitch keys, 37 notes, and this range is tested before any key
    // command, so a pitch key never reaches handleKeyCommand.
    constexpr int firstPitchKey = 48;
    constexpr int lastPitchKey = 84;
    // setPitchBend stores pitchBend in semitones, not as the raw bend: a bend of 0.5 becomes 3.5,
    // and a full bend of -1 becomes -7.
    constexpr double pitchBendRange = 7.0; // semitones at full bend

    // Notes 39 and 45 sit among the transport keys but have no command, so they fall to the
    // switch's default and do nothing.
    enum KeyCommand : int
    {
        keyStop = 36,
        keyReturnToZero = 37,
        keyPlay = 38,
        keyRewind = 40,
        keyFastForward = 41,
        keyLocator1 = 42,
        keyReverse = 43,
        keyLocator2 = 44,
        keyLocator3 = 46
    };
} // namespace

//==============================================================================
void TapeTransport::handleNoteOn (int note, int velocity) noexcept
{
    if (note >= firstPitchKey && note <= lastPitchKey)
    {
        // The return-to-zero seek is requested only when the stack is empty, so only the first key
        // down seeks and legato playing does not jump the tape.
        if (returnToZeroOnKey.load() && heldKeys.size() == 0)
            requestSeek (0.0f);

        heldKeys.setKey (note, velocity);
        pitchDirty = true;
        return;
    }

    handleKeyCommand (note, true);
}

void TapeTransport::handleNoteOff (int note) noexcept
{
    if (note >= firstPitchKey && note <= lastPitchKey)
    {
        // A release is stored as velocity 0 in the same stack, and pitchDirty is raised exactly as
        // it is on a press.
        heldKeys.setKey (note, 0);
        pitchDirty = true;
        return;
    }

    handleKeyCommand (note, false);
}

// It is reached only from the note handlers, so Stop is passed CallerThread::audio and may release
// the held keys at once.
void TapeTransport::handleKeyCommand (int note, bool down) noexcept
{
    switch (note)
    {
        case keyStop:
            pressStop (down, CallerThread::audio);
            break;
        case keyReturnToZero:
            returnToZeroLocator.setPressed (down);
            break;
        case keyPlay:
            requestPlay (down);
            break;
        case keyRewind:
            setRewindHeld (down);
            break;
        case keyFastForward:
            setFastForwardHeld (down);
            break;
        case keyLocator1:
            locators[0].setPressed (down);
            break;
        case keyReverse:
            // Reverse is momentary: it follows the key down and up, and the listeners hear of it
            // because the buttons show isReverseKeyHeld.
            reverseKey.store (down);
            notifyButtonState();
            break;
        case keyLocator2:
            locators[1].setPressed (down);
            break;
        case keyLocator3:
            locators[2].setPressed (down);
            break;
        default:
            break;
    }
}

void TapeTransport::allNotesOff() noexcept
{
    releaseAllKeys();
}

void TapeTransport::setPitchBend (double bend) noexcept
{
    pitchBend = bend * pitchBendRange;
    pitchDirty = true;
}

void TapeTransport::releaseAllKeys() noexcept
{
    heldKeys.clear();
    pitchDirty = true;
}

//==============================================================================
void TapeTransport::requestPlay (bool pressed) noexcept
{
    // Only the press acts. It clears any stop request and both wind holds, so Play overrides fast
    // forward and rewind held from a button or key.
    if (!pressed)
        return;

    playRequest.store (true);
    stopRequest.store (false);
    fastForwardHeld.store (false);
    rewindHeld.store (false);
}

void TapeTransport::setStopHeld (bool pressed) noexcept
{
    pressStop (pressed, CallerThread::other);
}

void TapeTransport::pressStop (bool down, CallerThread thread) noexcept
{
    if (down)
    {
        // A press cancels both held winding and the wind parameters, while stopHeld follows both
        // press and release.
        stopRequest.store (true);
        cancelWinding();

        // The held keys belong to the audio thread; other threads leave the
        // release to the next block.
        if (thread == CallerThread::audio)
            releaseAllKeys();
        else
            pendingHeldKeyClear.store (true);
    }

    stopHeld.store (down);
    notifyButtonState();
}

void TapeTransport::setFastForwardHeld (bool pressed) noexcept
{
    // Fast forward and rewind exclude each other only on a press; releasing one leaves the other
    // as it is.
    if (pressed)
        rewindHeld.store (false);

    fastForwardHeld.store (pressed);
}

void TapeTransport::setRewindHeld (bool pressed) noexcept
{
    if (pressed)
        fastForwardHeld.store (false);

    rewindHeld.store (pressed);
}

void TapeTransport::toggleAutoPlay (bool pressed) noexcept
{
    if (!pressed)
        return;

    // The pending Play and Stop requests are dropped, so the new auto-play state does not act on a
    // press from before the toggle.
    playRequest.store (false);
    stopRequest.store (false);

    bool expected = autoPlay.load();

    // The compare-exchange flips whatever value is current. If another thread stored autoPlay
    // meanwhile, expected reloads and the newer value is the one that is flipped.
    while (!autoPlay.compare_exchange_weak (expected, !expected))
    {
    }
}

void TapeTransport::toggleRecord (bool pressed) noexcept
{
    if (!pressed)
        return;

    // A press while idle arms; a press while pending or recording disarms. recordArming brackets
    // the notification so that needsRecordingPasses is true while the listeners run, and
    // recordPending stays set afterwards.
    if (!recordPending.load() && !recording.load())
    {
        // Pending before the listeners hear of it; the tracks make their
        // passes in that call (on this, the message thread), and only after
        // it may the audio thread enter recording.
        recordArming.store (true);
        recordPending.store (true);
        notifyButtonState();
        recordArming.store (false);
        return;
    }

    // Pending is cleared before recording ends, so the audio thread cannot start a recording from
    // this press while it is being ended.
    recordPending.store (false);

    if (recording.load())
        setRecording (false);

    notifyButtonState();
}

void TapeTransport::disarmRecording() noexcept
{
    // With nothing pending or recording it returns without notifying listeners.
    if (!recordPending.load() && !recording.load())
        return;

    recordPending.store (false);

    if (recording.load())
        setRecording (false);

    notifyButtonState();
}

void TapeTransport::cancelWinding() noexcept
{
    fastForwardHeld.store (false);
    rewindHeld.store (false);
    fastForwardParameter.store (false);
    rewindParameter.store (false);
}

//==============================================================================
void TapeTransport::setTapeSpeed (double speed) noexcept { tapeSpeed.store (speed); }
void TapeTransport::setTapeLag (float lag) noexcept { tapeLag.store (lag); }

void TapeTransport::setAutoPlay (bool on) noexcept
{
    autoPlay.store (on);

    if (hostPlaying.load())
    {
        fastForwardHeld.store (false);
        rewindHeld.store (false);
    }
}

void TapeTransport::setReverse (bool on) noexcept { reverse.store (on); }
void TapeTransport::setFastForwardParameter (bool on) noexcept { fastForwardParameter.store (on); }
void TapeTransport::setRewindParameter (bool on) noexcept { rewindParameter.store (on); }

void TapeTransport::setTapeLengthParameter (float seconds) noexcept
{
    tapeLengthParameter.store (seconds);

    // The loop length follows the parameter only while it is unlocked. setRecording locks it, and
    // the stored parameter is adopted later by resetTapeLengthAfterRecording.
    if (!tapeLengthLocked.load())
        loopLength.store (seconds);
}

void TapeTransport::setLinearTapeMode (int mode) noexcept { linearMode.store (mode); }
void TapeTransport::setRecordingDefinesTapeLength (int defines) noexcept { recordingDefinesTapeLength.store (defines); }

// For example, with a loop of 10 s, setting the parameter to 12 while locked leaves the loop at 10
// until this call, which unlocks, ends the hold and returns 12.
float TapeTransport::resetTapeLengthAfterRecording() noexcept
{
    tapeLengthLocked.store (false);
    loopLength.store (tapeLengthParameter.load());
    recordingTapeLength.store (0);
    heldAfterLengthRecording.store (false);
    return loopLength.load();
}

void TapeTransport::setReturnToZeroOnKey (bool on) noexcept { returnToZeroOnKey.store (on); }

void TapeTransport::setHostPlaying (bool isPlaying) noexcept
{
    // exchange yields the previous state, so a repeated host state returns here without touching
    // requests or locators.
    if (hostPlaying.exchange (isPlaying) == isPlaying)
        return;

    playRequest.store (false);
    cancelWinding();

    // With auto play, the tape follows the host: starting clears the stop request and stopping
    // sets it. Without it, a host start requests a stop, and a host stop leaves the request alone.
    if (autoPlay.load())
        stopRequest.store (!isPlaying);
    else if (isPlaying)
        stopRequest.store (true);

    returnToZeroLocator.setHostPlaying (isPlaying);

    for (auto& locator : locators)
        locator.setHostPlaying (isPlaying);
}

void TapeTransport::setHostTimeInSeconds (float seconds) noexcept
{
    // A host return to zero while stopped takes the tape back to the start,
    // once it has come to rest.
    if (!recording.load() && seconds == 0.0f && hostTime != 0.0f && !hostPlaying.load())
    {
        if (moving.load())
            seekToZeroWhenStopped.store (true);
        else
            requestSeek (0.0f);
    }

    hostTime = seconds;
}

void TapeTransport::setAnyTrackSoloed (bool soloed) noexcept { anyTrackSoloed.store (soloed); }

void TapeTransport::setAnyTrackArmed (bool armed) noexcept
{
    anyTrackArmed.store (armed);
    // Armed tracks feed the automatic monitoring rule, so that rule is re-evaluated.
    updateAutomaticMonitoring();
}

void TapeTransport::setMonitorTapeMode (int mode) noexcept { monitorTapeMode.store (mode); }

//==============================================================================
void TapeTransport::setRecording (bool shouldRecord) noexcept
{
    if (shouldRecord)
    {
        // The recording flag is set before pending is cleared, and cleared before pending is
        // cleared when ending, so needsRecordingPasses never reads false while a pass may still be
        // needed. The reach starts at the current position.
        recordingTapeLength.store (recordingDefinesTapeLength.load());
        tapeLengthLocked.store (true);
        recordingReach.store (position.load());
        recording.store (true);
        recordPending.store (false);
        updateAutomaticMonitoring();
        postRecordingState (true);
        return;
    }

    // A recording that defines the tape length holds the tape until the
    // processor has committed the takes and adopted the new length.
    if (recordingTapeLength.load() == 1)
        heldAfterLengthRecording.store (true);

    recording.store (false);
    recordPending.store (false);
    updateAutomaticMonitoring();
    postRecordingState (false);
}

void TapeTransport::setMonitoringInput (bool on) noexcept
{
    // In automatic mode the switch becomes a remembered override that the automatic rule consults.
    // In any other mode it sets monitoring directly.
    if (monitorSwitchingMode.load() == automaticMonitoring)
    {
        overrideValue.store (on);
        overrideActive.store (true);
        updateAutomaticMonitoring();
    }
    else
    {
        setMonitoringActive (on);
    }
}

void TapeTransport::setMonitorSwitchingMode (int mode) noexcept
{
    if (monitorSwitchingMode.exchange (mode) == mode)
        return;

    // Returning to automatic drops the override. Leaving automatic keeps the current monitoring
    // state until it is set.
    if (mode == automaticMonitoring)
    {
        overrideActive.store (false);
        updateAutomaticMonitoring();
    }
}

void TapeTransport::updateAutomaticMonitoring() noexcept
{
    if (monitorSwitchingMode.load() != automaticMonitoring)
        return;

    // Recording forces monitoring on and discards an override to off, so that after the recording
    // the armed-and-stopped rule applies again. An override to on survives the recording.
    if (recording.load())
    {
        if (overrideActive.load() && !overrideValue.load())
            overrideActive.store (false);

        setMonitoringActive (true);
    }
    else if (overrideActive.load())
    {
        setMonitoringActive (overrideValue.load());
    }
    else
    {
        setMonitoringActive (anyTrackArmed.load() && !playing.load());
    }
}

void TapeTransport::setMonitoringActive (bool active) noexcept
{
    // exchange notifies only on a real change, so repeated evaluations stay silent.
    if (monitoringActive.exchange (active) != active)
        listeners.call ([] (Listener& l)
                        { l.monitoringStateChanged(); });
}

//==============================================================================
void TapeTransport::locatorTriggered (float seconds)
{
    requestSeek (seconds);
}

void TapeTransport::locatorStateChanged()
{
    notifyButtonState();
}

void TapeTransport::requestSeek (float target) noexcept
{
    // A second request before the next block overwrites the target, so the last request wins.
    seekTarget.store (target);
    seekFlag.store (true);
}

void TapeTransport::notifyButtonState() noexcept
{
    listeners.call ([] (Listener& l)
                    { l.transportButtonStateChanged(); });
}

void TapeTransport::postRecordingState (bool isRecording) noexcept
{
    // The parity of the count is the recording state: an odd count means recording. For example,
    // with a count of 2, posting false returns at once, while posting true makes it 3. The
    // compare-exchange retries with a fresh count, so this check is repeated each time.
    auto edges = recordingEdgesPosted.load (std::memory_order_acquire);

    // Two threads ending the same recording post one edge between them.
    do
    {
        if (((edges & 1u) == 1u) == isRecording)
            return;
    } while (!recordingEdgesPosted.compare_exchange_weak (edges, edges + 1, std::memory_order_acq_rel));

    triggerAsyncUpdate();
}

void TapeTransport::postButtonState() noexcept
{
    // Several posts before delivery fold into one flag, and listeners read the state anew.
    buttonStatePosted.store (true, std::memory_order_release);
    triggerAsyncUpdate();
}

void TapeTransport::handleAsyncUpdate()
{
    // The flag first: a button state posted after an edge is then never
    // delivered before that edge.
    const bool buttonState = buttonStatePosted.exchange (false, std::memory_order_acq_rel);
    const auto edges = recordingEdgesPosted.load (std::memory_order_acquire);

    // For example, with 3 edges posted and 1 delivered, edge 2 delivers false and then edge 3
    // delivers true, in order.
    while (recordingEdgesDelivered < edges)
    {
        const bool value = (++recordingEdgesDelivered & 1u) == 1u;
        listeners.call ([value] (Listener& l)
                        { l.recordingStateChanged (value); });
    }

    if (buttonState)
        notifyButtonState();
}

//==============================================================================
float TapeTransport::getEffectiveTapeLength() const noexcept
{
    // Linear mode always uses the fixed 900 s, whatever the loop length is.
    return isLinearMode() ? linearTapeLength : loopLength.load();
}

bool TapeTransport::isLinearMode() const noexcept
{
    // A recording that defines the tape length puts the tape in linear mode as well.
    return linearMode.load() == 1 || recordingTapeLength.load() == 1;
}

double TapeTransport::getSmoothedSpeed() const noexcept
{
    // While held after a length recording, speed and both motor levels read as zero, so readers
    // see the tape at rest whatever the audio thread last stored.
    return heldAfterLengthRecording.load() ? 0.0 : smoothedSpeed.load (std::memory_order_relaxed);
}

float TapeTransport::getMotorLevel() const noexcept
{
    return heldAfterLengthRecording.load() ? 0.0f : motorLevel.load (std::memory_order_relaxed);
}

float TapeTransport::getPreviousMotorLevel() const noexcept
{
    return heldAfterLengthRecording.load() ? 0.0f : previousMotorLevel.load (std::memory_order_relaxed);
}

Locator& TapeTransport::getLocator (int index) noexcept
{
    // Out-of-range indices are clamped: -1 gives locator 0 and 5 gives locator 2.
    return locators[(std::size_t) juce::jlimit (0, numLocators - 1, index)];
}
