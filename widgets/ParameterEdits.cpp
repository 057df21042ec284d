#include "ParameterEdits.h"

#include "common/Identifiers.h"

juce::String makeChangeStepName (const juce::AudioProcessorParameter& parameter)
{
    return ("Change " + parameter.getName (1024)).substring (0, 30);
}

void beginChangeStep (juce::UndoManager* undoManager, const juce::AudioProcessorParameter& parameter)
{
    if (undoManager != nullptr)
        undoManager->beginNewTransaction (makeChangeStepName (parameter));
}

void writeParameter (juce::AudioProcessorParameter& parameter, float normalisedValue,
                     juce::AudioProcessorValueTreeState* tree, juce::UndoManager* undoManagerOfOpenStep)
{
    juce::ValueTree node;
    std::atomic<float>* raw = nullptr;

    if (tree != nullptr)
    {
        if (const auto* withID = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter);
            withID != nullptr && tree->getParameter (withID->paramID) == &parameter)
        {
            node = tree->state.getChildWithProperty (IDs::id, withID->paramID);
            raw = tree->getRawParameterValue (withID->paramID);
        }
    }

    // The tree holds real values, and may still hold an older one that its
    // timer has not filed yet (a host's automation): bring it up to date
    // first, outside the undo history, so that an undo returns to the value
    // the user started from.
    auto writeNode = [&] (juce::UndoManager* undo)
    {
        if (!node.isValid() || raw == nullptr)
            return;

        const float real = raw->load();

        if (node.getProperty (IDs::value).isVoid() || (float) node.getProperty (IDs::value) != real)
            node.setProperty (IDs::value, real, undo);
    };

    writeNode (nullptr);
    parameter.setValueNotifyingHost (normalisedValue);

    // Exactly the raw value: the tree's timer then finds nothing left to file.
    writeNode (undoManagerOfOpenStep);
}
