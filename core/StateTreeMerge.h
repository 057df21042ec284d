#pragma once

#include <juce_data_structures/juce_data_structures.h>

/*  Merges a loaded state or patch tree into the live state tree.

    Nodes pair by their merge key: "id:" + "id" when a node has an id (the
    parameter entries), "Track:" + "number" for a numbered "Track", otherwise
    "type:" + the node type. A paired node takes the loaded node's properties
    exactly and its children are merged in turn; a loaded child without a
    partner is appended as a copy; live children without a loaded partner stay.

    The one exception is "MidiMappings": its "Map" children carry no key of
    their own, so the loaded node's children replace the live ones as a whole
    (pairing them by type would keep only one mapping).

    A merge may be given a budget of elements (nodes) it may add to the target:
    a loaded child whose copy would take the target past it is left out whole,
    so that the merged tree stays within what the state reader accepts.

    Thread contract: changes the target tree with its listeners called
    synchronously; call on the thread that owns the target (the message
    thread for the live state).
*/
namespace StateTreeMerge
{
    juce::String getMergeKey (const juce::ValueTree& node);

    void merge (juce::ValueTree& target, const juce::ValueTree& source, juce::UndoManager* undo);

    /** The same within a budget: the target gains at most maxAddedElements
        nodes. Returns how many loaded nodes were left out. */
    int merge (juce::ValueTree& target, const juce::ValueTree& source, juce::UndoManager* undo, int maxAddedElements);

    /** The node and all its descendants. */
    int countElements (const juce::ValueTree& node);
} // namespace StateTreeMerge
