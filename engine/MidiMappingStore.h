#pragma once

#include "MidiMapping.h"
#include "common/Identifiers.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <vector>

/** The MIDI mappings, kept in the "MidiMappings" child of the plug-in state
    tree so that they are saved with the project, undoable and carried through
    patch loads.

    Stored form: "MidiMappings" holds one "Map" child per mapping, in order,
    with "parameterID" (string), "sourceType" ("cc", "note" or "pitchBend"),
    "channel" and "number" (ints, missing = 0). A "Map" with an empty
    identifier or an unknown source type, and children of other types, are
    skipped when read.

    The store watches the state tree: whatever changes the mappings (an edit
    here, undo and redo, a replaced node, another tree given to
    `setStateTree`) tells the store's listeners, so that a lookup built from
    them can follow.

    Thread contract: message thread only, like the value tree it works on.
*/
class MidiMappingStore : private juce::ValueTree::Listener
{
public:
    /** Told, on the thread that changed the tree, that the stored mappings may have changed. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void storedMappingsChanged() = 0;
    };

    /** Whether an edit goes through the undo manager. */
    enum class UndoMode
    {
        none,
        undoable
    };

    /** The undo manager may be null; edits are then never undoable. */
    explicit MidiMappingStore (juce::UndoManager* undoManager);
    ~MidiMappingStore() override;

    /** The tree whose "MidiMappings" child holds the mappings (the state root). */
    void setStateTree (const juce::ValueTree& stateRoot);
    juce::ValueTree getStateTree() const { return root; }

    /** Every valid mapping, in stored order. */
    std::vector<MidiMapping> readMappings() const;

    std::optional<MidiMapping> findByParameter (const juce::String& parameterID) const;
    std::optional<MidiMapping> findBySource (int sourceType, int channel, int number) const;

    /** The "MidiMappings" child; created empty (without undo) when missing.
        Invalid while no valid state tree was given. */
    juce::ValueTree getOrCreateMappingsNode();

    /** Stores the mapping of `mapping.parameterID`, updating its existing
        "Map" in place or appending a new one; transaction "Set MIDI Mapping". */
    void setMapping (const MidiMapping& mapping, UndoMode undoMode);

    /** Removes the last "Map" of that identifier; transaction "Clear MIDI
        Mapping". Nothing (and no transaction) when there is none. */
    void clearMapping (const juce::String& parameterID, UndoMode undoMode);

    /** A deep copy of the "MidiMappings" child, or an empty one when there is none. */
    juce::ValueTree getMappingsTree() const;

    /** Puts a copy of `mappings` in place of the "MidiMappings" child;
        transaction "Replace MIDI Mappings". */
    void replaceMappings (const juce::ValueTree& mappings, UndoMode undoMode);

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

private:
    juce::UndoManager* undoManagerFor (UndoMode undoMode) const noexcept;
    static std::optional<MidiMapping> parse (const juce::ValueTree& map);
    void mappingsChanged();

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override;
    void valueTreeRedirected (juce::ValueTree&) override;

    juce::ValueTree root;
    juce::UndoManager* undoManager = nullptr;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMappingStore)
};
