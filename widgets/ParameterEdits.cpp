/*
 * Names and opens a parameter's undo step, and writes a normalised value either through the state
 * tree's kept values or straight to the parameter.
 */
#include "ParameterEdits.h"

#include "core/KeptParameterValues.h"

juce::String makeChangeStepName (const juce::AudioProcessorParameter& parameter)
{
    // The name is read with up to 1024 characters, then the whole text is cut to 30.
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
    if (tree != nullptr)
    {
        // Only a ranged parameter that this tree returns for its own ID goes to
        // KeptParameterValues; anything else falls through to setValueNotifyingHost.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (&parameter);
            ranged != nullptr && tree->getParameter (ranged->paramID) == ranged)
        {
            KeptParameterValues::set (*tree, *ranged, normalisedValue, undoManagerOfOpenStep);
            return;
        }
    }

    parameter.setValueNotifyingHost (normalisedValue);
}
