/*
 * Implements each transport key's press, release and frame. Keys that change a host parameter open
 * an undo transaction named "Change <name>" and bracket the change in a begin/end change gesture
 * that runs from press to release. Their writes go through writeParameter, so the open undo step
 * records them. getCurrentFrame returns 1 while the key is down. Otherwise it returns 2 when the
 * transport or parameter state calls for the lit frame, and 0 when it does not.
 */
#include "TransportKeys.h"

#include "widgets/ParameterEdits.h"

#include "core/ParameterIDs.h"
#include "core/VornakiteAudioProcessor.h"

namespace
{
    // Writes reach the tree at once, so the open undo step records them now.
    void setNotifying (juce::AudioProcessorParameter* parameter, float value,
                       juce::AudioProcessorValueTreeState* tree = nullptr, juce::UndoManager* undoManager = nullptr)
    {
        // A null parameter is ignored; the tree and undo manager are passed through as given.
        if (parameter != nullptr)
            writeParameter (*parameter, value, tree, undoManager);
    }

    void openTransaction (juce::UndoManager* undoManager, juce::AudioProcessorParameter* parameter)
    {
        // No transaction is opened unless both the undo manager and the parameter exist.
        if (undoManager != nullptr && parameter != nullptr)
            undoManager->beginNewTransaction ("Change " + parameter->getName (30));
    }
} // namespace

//==============================================================================
PlayButton::PlayButton (juce::AudioProcessorValueTreeState& parameterTree, TapeTransport& t, juce::UndoManager* um,
                        RecordingWarningBlinker& w)
    : TransportButton ("Play (D1)", "TransportPlay.png")
    , autoPlay (parameterTree.getParameter (ParameterIDs::synchroStart))
    , transport (t)
    , warning (w)
    , undoManager (um)
    , tree (&parameterTree)
{
}

void PlayButton::pressed()
{
    // The gesture opens even when nothing is written, so the endChangeGesture in released always
    // has a matching start.
    if (autoPlay != nullptr)
        autoPlay->beginChangeGesture();

    transport.requestPlay (true);
    isDown = true;

    // Auto-play is switched on only while the host plays and it is off; when it is already on, no
    // undo step is opened.
    if (transport.isHostPlaying() && autoPlay != nullptr && autoPlay->getValue() < 0.5f)
    {
        openTransaction (undoManager, autoPlay);
        setNotifying (autoPlay, 1.0f, tree, undoManager);
    }
}

void PlayButton::released()
{
    transport.requestPlay (false);
    isDown = false;

    if (autoPlay != nullptr)
        autoPlay->endChangeGesture();
}

int PlayButton::getCurrentFrame() const
{
    if (isDown)
        return 1;

    // Lit while playing, and also during the on phase of the play warning's blink.
    return (transport.isPlaying() || (warning.isPlayWarningOn() && warning.isBlinkOn())) ? 2 : 0;
}

//==============================================================================
StopButton::StopButton (VornakiteAudioProcessor& processor, juce::AudioProcessorValueTreeState& parameterTree, TapeTransport& t)
    : TransportButton ("Stop (C1)", "TransportStop.png")
    , autoPlay (parameterTree.getParameter (ParameterIDs::synchroStart))
    , returnToZero (processor.getReturnToZeroParameter())
    , transport (t)
    , undoManager (&processor.getUndoManager())
    , tree (&parameterTree)
{
}

void StopButton::pressed()
{
    // Return to zero is armed only when the tape is still: a press on moving tape only stops it.
    returnToZeroPressed = !transport.isTapeMoving();
    transport.setStopHeld (true);

    if (autoPlay != nullptr)
        autoPlay->beginChangeGesture();

    // While the host plays, auto-play is written to 0 in its own undo step, even if it was already
    // off.
    if (transport.isHostPlaying())
    {
        openTransaction (undoManager, autoPlay);
        setNotifying (autoPlay, 0.0f, tree, undoManager);
    }

    if (returnToZeroPressed)
    {
        openTransaction (undoManager, returnToZero);
        // With the host playing and a return-to-zero parameter present, the press goes through the
        // parameter; otherwise the transport's locator is pressed directly.
        returnToZeroByParameter = transport.isHostPlaying() && returnToZero != nullptr;

        if (returnToZeroByParameter)
            setNotifying (returnToZero, 1.0f);
        else
            transport.getReturnToZeroLocator().setPressed (true);
    }

    isDown = true;
    // The key shows the lit frame for 200 ms from the press. lightPending keeps the initial
    // lightUntil of 0 from counting as a deadline.
    lightUntil = clock() + 200;
    lightPending = true;
}

void StopButton::released()
{
    isDown = false;
    transport.setStopHeld (false);

    // Undone the way the press did it, whatever the host's transport did since.
    if (returnToZeroPressed)
    {
        if (returnToZeroByParameter)
            setNotifying (returnToZero, 0.0f);
        else
            transport.getReturnToZeroLocator().setPressed (false);

        returnToZeroPressed = false;
        returnToZeroByParameter = false;
    }

    if (autoPlay != nullptr)
        autoPlay->endChangeGesture();
}

int StopButton::getCurrentFrame() const
{
    if (isDown)
        return 1;

    // A signed difference survives the millisecond counter wrapping. For example, with lightUntil
    // at 100 just after a wrap and clock at 4294967200, the difference is 196, so the key is still
    // lit.
    const bool lit = lightPending && static_cast<juce::int32> (lightUntil - clock()) > 0;
    return (transport.isStopHeld() || lit) ? 2 : 0;
}

//==============================================================================
CueButton::CueButton (juce::AudioProcessorValueTreeState& parameterTree, TapeTransport& t, juce::UndoManager* um)
    : TransportButton ("Auto Play/Stop", "TransportAuto.png")
    , autoPlay (parameterTree.getParameter (ParameterIDs::synchroStart))
    , transport (t)
    , undoManager (um)
    , tree (&parameterTree)
{
}

void CueButton::pressed()
{
    if (autoPlay != nullptr)
        autoPlay->beginChangeGesture();

    // Unlike Play, Cue always opens an undo step, because every press toggles.
    openTransaction (undoManager, autoPlay);
    isDown = true;
    transport.toggleAutoPlay (true);
    // The key toggles auto-play. Off at the press, it is switched on now. On at the press, it is
    // switched off at release, so it stays lit while held.
    onAtPress = isOn (autoPlay);

    if (!onAtPress)
        setNotifying (autoPlay, 1.0f, tree, undoManager);
}

void CueButton::released()
{
    transport.toggleAutoPlay (false);
    isDown = false;

    if (onAtPress)
        setNotifying (autoPlay, 0.0f, tree, undoManager);

    if (autoPlay != nullptr)
        autoPlay->endChangeGesture();
}

int CueButton::getCurrentFrame() const
{
    return isDown ? 1 : (isOn (autoPlay) ? 2 : 0);
}

//==============================================================================
WindButton::WindButton (VornakiteAudioProcessor& processor, bool isForward)
    : TransportButton (isForward ? "Fast Forward (F1)" : "Rewind (E1)",
                       isForward ? "TransportFFW.png" : "TransportRW.png")
    , transport (processor.getTransport())
    , parameter (isForward ? processor.getFastForwardParameter() : processor.getRewindParameter())
    , forward (isForward)
{
}

// Routes the hold to fast forward or rewind, as fixed at construction.
void WindButton::hold (bool down)
{
    if (forward)
        transport.setFastForwardHeld (down);
    else
        transport.setRewindHeld (down);
}

void WindButton::pressed()
{
    parameterSet = false;
    hold (true);
    isDown = true;

    // Only while the host plays and the parameter is off is it set, without an undo step, inside a
    // gesture that lasts until release. parameterSet makes release clear only what this press set.
    if (transport.isHostPlaying() && parameter != nullptr && parameter->getValue() < 0.5f)
    {
        parameter->beginChangeGesture();
        parameterSet = true;
        parameter->setValueNotifyingHost (1.0f);
    }
}

void WindButton::released()
{
    hold (false);
    isDown = false;

    if (parameterSet)
    {
        // parameterSet is true only when pressed checked parameter for null, so the pointer is
        // valid here.
        parameter->setValueNotifyingHost (0.0f);
        parameter->endChangeGesture();
        parameterSet = false;
    }
}

int WindButton::getCurrentFrame() const
{
    if (isDown)
        return 1;

    return (forward ? transport.isFastForwarding() : transport.isRewinding()) ? 2 : 0;
}

//==============================================================================
RecordButton::RecordButton (TapeTransport& t)
    : TransportButton ("Record", "TransportRec.png")
    , transport (t)
{
}

void RecordButton::pressed()
{
    transport.toggleRecord (true);
    isDown = true;
}

void RecordButton::released()
{
    transport.toggleRecord (false);
    isDown = false;
}

int RecordButton::getCurrentFrame() const
{
    if (isDown)
        return 1;

    // Lit while recording and also while a recording is pending.
    return (transport.isRecording() || transport.isRecordPending()) ? 2 : 0;
}

//==============================================================================
ReverseButton::ReverseButton (juce::AudioProcessorParameter* p, TapeTransport& t, juce::UndoManager* um,
                              juce::AudioProcessorValueTreeState* tr)
    : TransportButton ("Reverse (G1)", "TransportRev.png")
    , reverse (p)
    , transport (t)
    , undoManager (um)
    , tree (tr)
{
}

void ReverseButton::set (float value)
{
    if (reverse == nullptr)
        return;

    // Each write gets its own gesture here, unlike the other keys, whose gestures span press to
    // release.
    reverse->beginChangeGesture();
    setNotifying (reverse, value, tree, undoManager);
    reverse->endChangeGesture();
}

void ReverseButton::pressed()
{
    isDown = true;
    // The same toggle as Cue: off at the press switches on now, on at the press switches off at
    // release.
    onAtPress = isOn (reverse);
    openTransaction (undoManager, reverse);

    if (!onAtPress)
        set (1.0f);
}

void ReverseButton::released()
{
    isDown = false;

    if (onAtPress)
        set (0.0f);
}

void ReverseButton::cancelInteraction()
{
    // A cancelled press keeps the switch as it is.
    onAtPress = false;
    // onAtPress is cleared first, because the base call runs released, which would otherwise
    // switch reverse off.
    TransportButton::cancelInteraction();
}

int ReverseButton::getCurrentFrame() const
{
    if (isDown)
        return 1;

    // Lit when the parameter and the held reverse key disagree. With reverse on and the key held,
    // the frame is 0.
    return (isOn (reverse) != transport.isReverseKeyHeld()) ? 2 : 0;
}

//==============================================================================
void HiddenToggleButton::pressed()
{
    // Flips across 0.5: a value above it becomes 0, anything else becomes 1.
    if (parameter != nullptr)
        parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.0f : 1.0f);
}
