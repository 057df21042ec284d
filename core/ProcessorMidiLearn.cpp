// MIDI learn on the processor's side: the host operations the MIDI-learn
// engine calls, the overlay's names and the switch for learn mode. The
// transport commands a controller can be learned for live in
// MidiLearnCommands.
//
// Thread contract: applyLearnedMidiValue runs on the audio thread (inside the
// block loop): it looks up, runs a command or applies the value to the engine
// and queues it for the host, and neither allocates nor locks. Everything
// else here runs on the message thread.

#include "VornakiteAudioProcessor.h"

//==============================================================================
bool VornakiteAudioProcessor::canLearnParameter (const juce::String& parameterID)
{
    return midiLearnCommands.contains (parameterID) || findParameter (parameterID) != nullptr;
}

void VornakiteAudioProcessor::applyLearnedMidiValue (const juce::String& parameterID, float value)
{
    // Written so that a value that is not a number becomes 0 too.
    const float v = value > 0.0f ? juce::jmin (value, 1.0f) : 0.0f;

    // Commands first: "return_to_zero" and "locator_state_" + N are raw
    // parameters too, but a controller presses their locators like a held
    // button and never writes the parameter.
    if (midiLearnCommands.handle (parameterID, v))
        return;

    auto* parameter = findParameter (parameterID);

    if (parameter == nullptr)
        return;

    // The engine takes the value at once, through the same setters (atomics)
    // a host's change reaches; the parameter itself and the host hear of it
    // on the message thread, since telling them takes JUCE's listener locks.
    if (parameters.getParameter (parameterID) != nullptr)
        parameterChanged (parameterID, parameter->convertFrom0to1 (v));
    else
        parameterValueChanged (parameter->getParameterIndex(), v);

    learnedValues.push (parameter->getParameterIndex(), v);
}

void VornakiteAudioProcessor::tellHostOfLearnedValue (int parameterIndex, float value, bool firstOfGesture, bool lastOfGesture)
{
    auto* parameter = getParameters()[parameterIndex];

    if (parameter == nullptr)
        return;

    // One gesture per run of values, so the host records the move as one edit.
    if (firstOfGesture)
        parameter->beginChangeGesture();

    parameter->setValueNotifyingHost (value);

    if (lastOfGesture)
        parameter->endChangeGesture();
}

void VornakiteAudioProcessor::midiMappingsChanged()
{
    // The host marks its project as modified.
    updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}

void VornakiteAudioProcessor::setLocatorToCurrentPosition (int index)
{
    midiLearnCommands.setLocatorToCurrentPosition (index);
}

//==============================================================================
juce::String VornakiteAudioProcessor::getMidiLearnTargetName (const juce::String& parameterID) const
{
    if (midiLearnCommands.contains (parameterID))
        return midiLearnCommands.getDisplayName (parameterID);

    if (const auto* parameter = findParameter (parameterID))
        return parameter->getName (64);

    return parameterID;
}

void VornakiteAudioProcessor::setMidiLearnActive (bool on)
{
    if (midiLearnEngine.isLearnModeActive() == on)
        return;

    if (!on)
    {
        midiLearnEngine.setLearnModeActive (false);
        uiListeners.call ([] (UIListener& l)
                          { l.uiStateChanged(); });
        return;
    }

    // The cassette save page keeps learn mode off.
    if (pages.isModalPageShown (cassetteSavePage))
        return;

    // Every page closes without a notification of its own; the final
    // uiStateChanged covers them.
    pages.closeAllPages();

    if (pages.setVirtualKeyboardVisible (false))
        uiListeners.call ([] (UIListener& l)
                          { l.virtualKeyboardVisibilityChanged(); });

    midiLearnEngine.setLearnModeActive (true);
    uiListeners.call ([] (UIListener& l)
                      { l.uiStateChanged(); });
}
