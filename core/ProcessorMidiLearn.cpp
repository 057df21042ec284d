// MIDI learn on the processor's side: the seven transport commands that a
// controller can be learned for, the host operations the MIDI-learn engine
// calls, the overlay's names and the switch for learn mode.
//
// Thread contract: the command map is filled once in the constructor and only
// read afterwards, without a lock. applyLearnedMidiValue and the command
// handlers run on the audio thread (inside the block loop): they look up, set
// atomics and parameters, and neither allocate nor block. A "Set Locator"
// command only raises a request bit there; the undoable parameter change
// happens on the message thread. The last Set-Locator states belong to the
// audio thread. Everything else here runs on the message thread.

#include "VornakiteAudioProcessor.h"

#include "ParameterIDs.h"

namespace
{
    constexpr int numLocators = 3;

    // Strictly above the middle counts as pressed; exactly 0.5 is released.
    bool isPressedValue (float value) noexcept { return value > 0.5f; }
} // namespace

//==============================================================================
void VornakiteAudioProcessor::setupMidiLearnCommandTargets()
{
    midiLearnCommandTargets.clear();

    const auto store = [this] (const juce::String& id, const juce::String& name, std::function<void (float)> handler)
    {
        midiLearnCommandTargets[id] = MidiLearnCommandTarget{name, std::move (handler)};
    };

    if (returnToZeroParameter != nullptr)
        store (returnToZeroParameter->getParameterID(), returnToZeroParameter->getName (30),
               [this] (float v)
               { transport.getReturnToZeroLocator().setPressed (isPressedValue (v)); });

    for (int index = 0; index < numLocators; ++index)
        if (auto* parameter = goToLocatorParameters[(size_t) index])
            store (parameter->getParameterID(), parameter->getName (30),
                   [this, index] (float v)
                   { transport.getLocator (index).setPressed (isPressedValue (v)); });

    for (size_t index = 0; index < (size_t) numLocators; ++index)
    {
        const auto number = juce::String ((int) index + 1);
        store ("locator_set_" + number, "Set Locator " + number,
               [this, index] (float v)
               { handleLocatorSetMidiValue (index, v); });
    }

    locatorSetRequests.start();
}

//==============================================================================
bool VornakiteAudioProcessor::canLearnParameter (const juce::String& parameterID)
{
    return midiLearnCommandTargets.find (parameterID) != midiLearnCommandTargets.end() || findParameter (parameterID) != nullptr;
}

void VornakiteAudioProcessor::applyLearnedMidiValue (const juce::String& parameterID, float value)
{
    // Written so that a value that is not a number becomes 0 too.
    const float v = value > 0.0f ? juce::jmin (value, 1.0f) : 0.0f;

    // Commands first: "return_to_zero" and "locator_state_" + N are raw
    // parameters too, but a controller presses their locators like a held
    // button and never writes the parameter.
    if (const auto command = midiLearnCommandTargets.find (parameterID); command != midiLearnCommandTargets.end())
    {
        command->second.handler (v);
        return;
    }

    if (auto* parameter = findParameter (parameterID))
        parameter->setValueNotifyingHost (v);
}

void VornakiteAudioProcessor::midiMappingsChanged()
{
    // The host marks its project as modified.
    updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}

//==============================================================================
void VornakiteAudioProcessor::handleLocatorSetMidiValue (size_t index, float value) noexcept
{
    if (index >= (size_t) numLocators)
        return;

    // One set per rise above 0.5: holding the controller high, or moving it
    // while high, does nothing more.
    const bool pressed = isPressedValue (value);

    if (pressed == lastLocatorSetMidiState[index])
        return;

    lastLocatorSetMidiState[index] = pressed;

    if (pressed)
        locatorSetRequests.request (index);
}

void VornakiteAudioProcessor::applyRequestedLocatorSets()
{
    const auto requested = locatorSetRequests.take();

    for (int index = 0; index < numLocators; ++index)
        if ((requested & (1u << index)) != 0)
            setLocatorToCurrentPosition (index);
}

void VornakiteAudioProcessor::setLocatorToCurrentPosition (int index)
{
    if (index < 0 || index >= numLocators)
        return;

    auto* parameter = parameters.getParameter (ParameterIDs::makeNumbered (ParameterIDs::locatorPositionPrefix, index + 1));

    if (parameter == nullptr)
        return;

    const float normalised = parameter->convertTo0to1 (transport.getPosition());

    undoManager.beginNewTransaction ("Set Locator " + juce::String (index + 1));
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();

    // The tree takes the value now, so the undo step lands in this transaction
    // and not in whichever one is open when the tree would next be updated.
    parameters.copyState();
}

//==============================================================================
juce::String VornakiteAudioProcessor::getMidiLearnTargetName (const juce::String& parameterID) const
{
    if (const auto command = midiLearnCommandTargets.find (parameterID); command != midiLearnCommandTargets.end())
        return command->second.displayName;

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
        callUIListeners ([] (UIListener& l)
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
        callUIListeners ([] (UIListener& l)
                         { l.virtualKeyboardVisibilityChanged(); });

    midiLearnEngine.setLearnModeActive (true);
    callUIListeners ([] (UIListener& l)
                     { l.uiStateChanged(); });
}
