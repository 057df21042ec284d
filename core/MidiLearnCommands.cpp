// Thread contract: see the header.

#include "MidiLearnCommands.h"

#include "KeptParameterValues.h"
#include "ParameterIDs.h"
#include "VornakiteAudioProcessor.h"

namespace
{
    constexpr int numLocators = 3;

    // Strictly above the middle counts as pressed; exactly 0.5 is released.
    bool isPressedValue (float value) noexcept { return value > 0.5f; }
} // namespace

MidiLearnCommands::MidiLearnCommands (VornakiteAudioProcessor& owner)
    : processor (owner)
{
}

MidiLearnCommands::~MidiLearnCommands()
{
    stopTimer();
}

//==============================================================================
void MidiLearnCommands::setup()
{
    // Clearing first makes a repeated setup replace every command; keys are identifiers, so a
    // repeated identifier keeps the handler stored last.
    targets.clear();

    const auto store = [this] (const juce::String& id, const juce::String& name, std::function<void (float)> handler)
    {
        targets[id] = MidiLearnCommandTarget{name, std::move (handler)};
    };

    auto& transport = processor.getTransport();

    // These commands exist only where the processor has the parameter; each acts like a held
    // button, so 0.5 releases and 0.51 presses.
    if (auto* returnToZero = processor.getReturnToZeroParameter())
        store (returnToZero->getParameterID(), returnToZero->getName (30),
               [&transport] (float v)
               { transport.getReturnToZeroLocator().setPressed (isPressedValue (v)); });

    // The transport is captured by reference and the index by value; the handler only presses or
    // releases a locator, so it stays allocation-free on the audio thread.
    for (int index = 0; index < numLocators; ++index)
        if (auto* parameter = processor.getGoToLocatorParameter ((unsigned int) index))
            store (parameter->getParameterID(), parameter->getName (30),
                   [&transport, index] (float v)
                   { transport.getLocator (index).setPressed (isPressedValue (v)); });

    // Set Locator commands need no parameter of their own: identifier and display name are built
    // from the prefix and the numbers 1 to 3.
    for (size_t index = 0; index < (size_t) numLocators; ++index)
    {
        const auto number = juce::String ((int) index + 1);
        store (ParameterIDs::locatorSetPrefix + number, "Set Locator " + number,
               [this, index] (float v)
               { handleLocatorSetMidiValue (index, v); });
    }

    // The timer starts only once the map is full; every 20 ms it turns raised request bits into
    // locator sets.
    startTimer (20);
}

bool MidiLearnCommands::contains (const juce::String& identifier) const
{
    return targets.find (identifier) != targets.end();
}

bool MidiLearnCommands::handle (const juce::String& identifier, float value) const
{
    const auto command = targets.find (identifier);

    if (command == targets.end())
        return false;

    command->second.handler (value);
    return true;
}

juce::String MidiLearnCommands::getDisplayName (const juce::String& identifier) const
{
    const auto command = targets.find (identifier);
    return command != targets.end() ? command->second.displayName : juce::String();
}

//==============================================================================
void MidiLearnCommands::handleLocatorSetMidiValue (size_t index, float value) noexcept
{
    // The bounds check keeps the index inside lastLocatorSetMidiState and the shift below.
    if (index >= (size_t) numLocators)
        return;

    // One set per rise above 0.5: holding the controller high, or moving it
    // while high, does nothing more.
    const bool pressed = isPressedValue (value);

    // Only a change of state goes on: values 0.6, 0.9, 0.7 give one set, and a drop to 0.3
    // followed by 0.8 gives a second.
    if (pressed == lastLocatorSetMidiState[index])
        return;

    lastLocatorSetMidiState[index] = pressed;

    // Posting a message here would allocate and lock on the audio thread.
    if (pressed)
        requestedLocatorSets.fetch_or (1u << index);
}

void MidiLearnCommands::timerCallback()
{
    // exchange takes and clears every pending bit at once, so a bit raised after it waits for the
    // next tick, and two rises within one tick become a single set.
    const auto requested = requestedLocatorSets.exchange (0);

    for (int index = 0; index < numLocators; ++index)
        if ((requested & (1u << index)) != 0)
            setLocatorToCurrentPosition (index);
}

void MidiLearnCommands::setLocatorToCurrentPosition (int index)
{
    if (index < 0 || index >= numLocators)
        return;

    auto& parameters = processor.getParameterTree();
    // Identifiers number locators from 1, indexes from 0.
    auto* parameter = parameters.getParameter (ParameterIDs::makeNumbered (ParameterIDs::locatorPositionPrefix, index + 1));

    if (parameter == nullptr)
        return;

    // The tape position is converted with the locator parameter's own range before it is handed to
    // the parameter.
    const float normalised = parameter->convertTo0to1 (processor.getTransport().getPosition());

    auto& undoManager = processor.getUndoManager();
    // The transaction is opened before the gesture and the set, so this locator's change becomes
    // its own named undo step.
    undoManager.beginNewTransaction ("Set Locator " + juce::String (index + 1));

    // The tree takes the value now, through the undo manager: the change is this step's.
    parameter->beginChangeGesture();
    KeptParameterValues::set (parameters, *parameter, normalised, &undoManager);
    parameter->endChangeGesture();
}
