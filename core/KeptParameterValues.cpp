// Thread contract: see the header.

#include "KeptParameterValues.h"

#include "common/Identifiers.h"

int KeptParameterValues::write (juce::AudioProcessorValueTreeState& parameters, juce::UndoManager* undo)
{
    int written = 0;

    for (auto node : parameters.state)
    {
        if (!node.hasType (IDs::PARAM))
            continue;

        const auto id = node[IDs::id].toString();
        const auto* parameter = parameters.getParameter (id);
        const auto* raw = parameters.getRawParameterValue (id);

        if (parameter == nullptr || raw == nullptr)
            continue;

        const auto kept = raw->load();
        const auto& value = node.getProperty (IDs::value);

        if (!value.isVoid() && (float) value == kept)
            continue;

        node.setProperty (IDs::value, kept, undo);
        ++written;
    }

    return written;
}

void KeptParameterValues::set (juce::AudioProcessorValueTreeState& parameters, juce::RangedAudioParameter& parameter,
                               float normalisedValue, juce::UndoManager* undo)
{
    const auto& id = parameter.getParameterID();
    auto node = parameters.getParameter (id) == &parameter ? parameters.state.getChildWithProperty (IDs::id, id) : juce::ValueTree();
    const auto* raw = parameters.getRawParameterValue (id);

    auto writeNode = [&] (juce::UndoManager* undoOfStep)
    {
        if (!node.isValid() || raw == nullptr)
            return;

        const float kept = raw->load();

        if (node.getProperty (IDs::value).isVoid() || (float) node.getProperty (IDs::value) != kept)
            node.setProperty (IDs::value, kept, undoOfStep);
    };

    writeNode (nullptr);
    parameter.setValueNotifyingHost (normalisedValue);

    // Exactly the kept value: the tree's timer then finds nothing left to write.
    writeNode (undo);
}

//==============================================================================
KeptParameterValues::KeptParameterValues (juce::AudioProcessorValueTreeState& parametersToFollow, juce::UndoManager& undoManagerToFollow)
    : parameters (parametersToFollow)
    , undoManager (undoManagerToFollow)
{
}

KeptParameterValues::~KeptParameterValues()
{
    root.removeListener (this);
}

void KeptParameterValues::attach()
{
    root.removeListener (this);
    root = parameters.state;
    root.addListener (this);
}

void KeptParameterValues::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    if (property == IDs::value)
        keepAfterUndoOrRedo (node);
}

void KeptParameterValues::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent == parameters.state)
        keepAfterUndoOrRedo (child);
}

void KeptParameterValues::keepAfterUndoOrRedo (juce::ValueTree& node)
{
    // Only undo and redo: every other change to the tree writes the kept
    // values itself, inside its own step.
    if (!undoManager.isPerformingUndoRedo() || !node.hasType (IDs::PARAM) || node.getParent() != parameters.state)
        return;

    const auto* raw = parameters.getRawParameterValue (node[IDs::id].toString());

    if (raw == nullptr || !node.hasProperty (IDs::value))
        return;

    // The parameter took the value put back (its tree's listener came first);
    // what it keeps goes into the tree outside the history, so the tree's
    // timer finds nothing to file and what can be redone stays.
    const auto kept = raw->load();

    if ((float) node[IDs::value] != kept)
        node.setProperty (IDs::value, kept, nullptr);
}
