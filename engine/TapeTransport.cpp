#include "TapeTransport.h"

#include <cmath>

namespace
{
    constexpr int unityKey = 60;

    // Cutoff of the speed and motor-level smoothers. They are prepared with the
    // audio sample rate but stepped once per 32-sample block, so the frequency is
    // scaled by 32: a lag of 0 follows at 100 Hz of block rate, a lag of 1 at 0.5 Hz.
    float lagCutoff (float lag) noexcept
    {
        const float l = juce::jlimit (0.0f, 1.0f, lag);
        return ((1.0f - std::pow (l, 0.1f)) * 99.5f + 0.5f) * (float) TapeTransport::blockSize;
    }
} // namespace

TapeTransport::TapeTransport()
{
    returnToZeroLocator.addListener (this);

    for (auto& locator : locators)
        locator.addListener (this);

    heldKeys.setKey (unityKey, 1);
    heldKeys.setKey (unityKey, 0);

    speedSmoother.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    speedSmoother.setResonance (1.0 / std::sqrt (2.0));
    motorLevelSmoother.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    motorLevelSmoother.setResonance (1.0f / std::sqrt (2.0f));
    speedSmoother.prepare ({sampleRate, (juce::uint32) blockSize, 1});
    motorLevelSmoother.prepare ({sampleRate, (juce::uint32) blockSize, 1});
    applyTapeLag();
}

TapeTransport::~TapeTransport()
{
    // First, while the members live: a handler running on the message thread
    // is waited for (a host may destroy the transport on a thread of its own).
    stopMessageThreadCalls();
    renderThread.stop();
    returnToZeroLocator.removeListener (this);

    for (auto& locator : locators)
        locator.removeListener (this);
}

RenderThread& TapeTransport::getRenderThread()
{
    if (!renderThread.isThreadRunning())
        renderThread.startThread();

    return renderThread;
}

void TapeTransport::prepare (double newSampleRate)
{
    if (!(newSampleRate > 0.0))
        return;

    sampleRate = newSampleRate;
    motion.prepare (newSampleRate);
    barTrigger.setSampleRate (newSampleRate);
    speedSmoother.prepare ({newSampleRate, (juce::uint32) blockSize, 1});
    settledSpeed = 0.0;
    motorLevelSmoother.prepare ({newSampleRate, (juce::uint32) blockSize, 1});
    appliedTapeLag = -1.0f;
    applyTapeLag();
    blockTime = (float) ((double) blockSize / newSampleRate);
}

//==============================================================================
void TapeTransport::process() noexcept
{
    motion.applyPendingSettings();
    applyTapeLag();

    if (pendingHeldKeyClear.exchange (false))
        releaseAllKeys();

    const bool linear = isLinearMode();
    const bool held = heldAfterLengthRecording.load();

    applySeek (linear);
    previousMotorLevel.store (motorLevel.load());

    if (pitchDirty)
        updatePitch();

    updateTransportState();
    motion.advanceNoiseRamp();

    // Speed: the target follows through the lag smoother without overshoot.
    // The smoother runs from the speed it last came to rest at. A tape that
    // reaches a resting target stays at rest until the target moves: the
    // smoother starts again from rest there, as its ringing after the
    // target was reached would carry the tape back past the resting speed.
    targetSpeed = tapeSpeed.load() * pitchRatio * shuttle * (reverse.load() ? -1.0 : 1.0) * (reverseKey.load() ? -1.0 : 1.0);
    double smoothed = smoothedSpeed.load();

    if (std::abs (targetSpeed - smoothed) > 0.001)
        rising = targetSpeed > smoothed;

    smoothed = settledSpeed + speedSmoother.processSample (0, targetSpeed - settledSpeed);

    if ((rising && smoothed > targetSpeed) || (!rising && smoothed < targetSpeed))
    {
        smoothed = targetSpeed;

        if (std::abs (targetSpeed) <= restingSpeed)
        {
            settledSpeed = targetSpeed;
            speedSmoother.reset();
        }
    }

    smoothedSpeed.store (smoothed);
    const double current = motion.modulateSpeed (held ? 0.0 : smoothed);
    currentSpeed.store (current);

    // Head level.
    float level = motorLevel.load();
    const float smoothedLevel = motorLevelSmoother.processSample (0, motorLevelTarget);

    if (level != motorLevelTarget)
        level = std::abs (level - motorLevelTarget) < 0.001f ? motorLevelTarget : juce::jmax (0.0f, smoothedLevel);

    motorLevel.store (level);

    updateMoving();
    updateRecordingInBlock();

    const float pos = position.load();
    const float length = loopLength.load();
    blockStartPosition.store (!linear && pos > length ? length : pos);

    // The heads fade out as the tape crawls to a halt.
    const double speedMagnitude = std::abs (smoothed);

    if (speedMagnitude < 0.05)
        motorLevel.store (motorLevel.load() * (float) juce::jmax (0.0, speedMagnitude - 0.01) / 0.04f);

    advancePosition (linear, speedMagnitude, current);

    if (recording.load() && position.load() > recordingReach.load())
        recordingReach.store (position.load());

    motion.updateToneAndWobble (std::abs (smoothedSpeed.load()), currentSpeed.load());
}

void TapeTransport::applyTapeLag() noexcept
{
    const float lag = tapeLag.load();

    if (lag == appliedTapeLag)
        return;

    appliedTapeLag = lag;
    const float cutoff = lagCutoff (lag);
    speedSmoother.setCutoffFrequency ((double) cutoff);
    motorLevelSmoother.setCutoffFrequency (cutoff);
}

void TapeTransport::applySeek (bool linear) noexcept
{
    if (!seekFlag.exchange (false))
        return;

    float target = seekTarget.load();

    if (!std::isfinite (target) || std::abs (target - position.load()) <= 1.0e-6f)
        return;

    if (linear)
    {
        target = juce::jlimit (0.0f, linearTapeLength, target);
    }
    else
    {
        const float length = loopLength.load();

        if (length > 0.0f)
        {
            target = std::fmod (target, length);

            if (target < 0.0f)
                target += length;

            if (target >= length)
                target -= length;
        }
    }

    position.store (target);
    barTrigger.restartCount();
    listeners.call ([target] (Listener& l)
                    { l.tapePositionJumped (target); });
}

void TapeTransport::updatePitch() noexcept
{
    const double semitones = pitchBend + (double) (heldKeys.getCurrentNote() - unityKey);
    pitchRatio = std::abs (semitones) > 0.001 ? std::pow (2.0, semitones / 12.0) : 1.0;
    pitchDirty = false;
}

void TapeTransport::updateTransportState() noexcept
{
    const bool host = hostPlaying.load();
    const bool play = heldKeys.size() > 0 || (!stopRequest.load() && (playRequest.load() || (autoPlay.load() && host)));
    const bool ffHeld = fastForwardHeld.load();
    const bool rwHeld = rewindHeld.load();
    const bool rewind = (rwHeld || (rewindParameter.load() && host)) && !ffHeld;
    const bool fastForward = (ffHeld || (fastForwardParameter.load() && host)) && !rwHeld;

    if (play != playing.load() || rewind != rewindActive.load() || fastForward != fastForwardActive.load())
    {
        if (play != playing.load())
        {
            motorLevelTarget = play ? 1.0f : 0.0f;
            cancelWinding();
            playing.store (play);

            if (play && windJumpPending)
            {
                windJumpPending = false;
                const float p = position.load();
                listeners.call ([p] (Listener& l)
                                { l.tapePositionJumped (p); });
            }

            if (!play && heldKeys.size() == 0)
            {
                heldKeys.setKey (unityKey, 100);
                heldKeys.setKey (unityKey, 0);
                pitchDirty = true;
            }
        }

        if (rewind || fastForward)
        {
            if (play)
                motorLevelTarget = 0.7f; // cueing: heard at reduced level
            else
                motorLevel.store (0.0f); // winding is silent
        }
        else
        {
            motorLevelTarget = play ? 1.0f : 0.0f;
        }

        rewindActive.store (rewind);
        fastForwardActive.store (fastForward);
        updateAutomaticMonitoring();
        listeners.call ([play] (Listener& l)
                        { l.playStateChanged (play); });

        if (fastForward)
            shuttle = play ? 6.0 : 12.0;
        else if (rewind)
            shuttle = play ? -6.0 : -12.0;
        else
            shuttle = play ? 1.0 : 0.0;

        if ((fastForward || rewind) && !play)
            windJumpPending = true;
    }

    if (std::abs (shuttle) > 1.0e-5 && seekToZeroWhenStopped.exchange (false))
        requestSeek (0.0f);
}

void TapeTransport::updateMoving() noexcept
{
    const double s = std::abs (smoothedSpeed.load());

    if (moving.load())
    {
        if (s < restingSpeed)
        {
            moving.store (false);

            if (seekToZeroWhenStopped.exchange (false))
                requestSeek (0.0f);
        }
    }
    else if (s > restingSpeed && playing.load())
    {
        moving.store (true);
    }
}

void TapeTransport::updateRecordingInBlock() noexcept
{
    if (recording.load() && !moving.load() && stopRequest.load())
    {
        setRecording (false);
        postButtonState();
    }
    else if (recordPending.load() && !recordArming.load() && isTapeMoving() && !recording.load())
    {
        // Pending is read before arming: a press still being announced waits.
        // A tape held for a length-setting take's commit is not moving: a
        // press meanwhile waits with the tape and records once it runs (the
        // commit has set the tape's length by then).
        setRecording (true);
    }
}

void TapeTransport::advancePosition (bool linear, double speedMagnitude, double speed) noexcept
{
    if (speedMagnitude <= restingSpeed)
        return;

    const float delta = (float) speed * blockTime;
    float pos = position.load() + delta;

    if (linear)
    {
        if ((delta < 0.0f && pos <= 0.0f) || (delta > 0.0f && pos >= linearTapeLength))
        {
            position.store (pos);
            stopAtLinearTapeBoundary();
            return;
        }
    }
    else
    {
        const float length = loopLength.load();

        // A loop without length does not wrap (the tape-length parameter
        // never goes below 0.1 s).
        if (length > 0.0f)
        {
            if (pos < 0.0f)
                pos = (1.0f - std::trunc (pos / length)) * length + pos;
            else if (pos >= length)
                pos = std::fmod (pos, length);
        }
    }

    position.store (pos);
}

void TapeTransport::stopAtLinearTapeBoundary() noexcept
{
    position.store (juce::jlimit (0.0f, linearTapeLength, position.load()));
    stopRequest.store (true);
    cancelWinding();
    releaseAllKeys();
    updateTransportState();

    shuttle = 0.0;
    targetSpeed = 0.0;
    smoothedSpeed.store (0.0);
    currentSpeed.store (0.0);
    speedSmoother.reset();
    settledSpeed = 0.0;
    motorLevelTarget = 0.0f;
    motorLevel.store (0.0f);
    motorLevelSmoother.reset();
    moving.store (false);

    if (recording.load())
        setRecording (false);

    postButtonState();
}
