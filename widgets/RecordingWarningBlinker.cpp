/*
 * update runs at construction and then every 50 ms. Each run works out the arm and play warnings
 * from the transport and processor, advances the 500 ms blink phase, and tells listeners only when
 * a flag changed.
 */
#include "RecordingWarningBlinker.h"

#include "core/VornakiteAudioProcessor.h"

RecordingWarningBlinker::RecordingWarningBlinker (VornakiteAudioProcessor& p, TapeTransport& t)
    : processor (p)
    , transport (t)
{
    update();
    startTimer (50);
}

RecordingWarningBlinker::~RecordingWarningBlinker()
{
    stopTimer();
}

void RecordingWarningBlinker::update()
{
    const bool wasPlay = playWarning, wasArm = armWarning, wasBlink = blinkOn;
    const auto now = clock();

    const bool requested = transport.isRecordPending() || transport.isRecording();

    if (requested)
    {
        // The arm warning is decided on the first tick of a request. Arming a track during the
        // request clears it, but disarming afterwards does not bring it back.
        if (!recordingRequested)
            armWarning = !processor.isAnyTrackRecordEnabled();
        else if (armWarning && processor.isAnyTrackRecordEnabled())
            armWarning = false;
    }
    else
    {
        armWarning = false;
    }

    recordingRequested = requested;

    bool mustRun = true;

    // The play warning takes precedence; the blink runs while either warning is on.
    if (transport.isRecordPending() && !transport.isPlaying())
        playWarning = true;
    else if (armWarning)
        playWarning = false;
    else
        playWarning = false, mustRun = false;

    if (mustRun)
    {
        if (!blinking)
        {
            blinkOn = true;
            nextToggle = now + 500;
        }
        else if (static_cast<juce::int32> (now - nextToggle) >= 0)
        {
            blinkOn = !blinkOn;
            nextToggle = now + 500;
        }
    }
    else if (blinking)
    {
        blinkOn = false;
    }

    blinking = mustRun;

    if (playWarning != wasPlay || armWarning != wasArm || blinkOn != wasBlink)
        for (auto* listener : std::unordered_set<Listener*> (listeners))
            listener->warningBlinkChanged();
}
