/*
 * Tests MidiMappingStore, which keeps MIDI-to-parameter mappings as Map children of a MidiMappings
 * node inside a ValueTree state. The fixture gives the store a root that already holds one
 * unrelated PARAM child and an UndoManager, and counts storedMappingsChanged callbacks. Each test
 * edits through setMapping, clearMapping or replaceMappings, then checks the raw tree,
 * readMappings, the lookups and the undo history. The text forms are checked on MidiMapping alone,
 * and the last test checks which kinds of change reach listeners.
 */
#include "engine/MidiMappingStore.h"

#include <gtest/gtest.h>

namespace
{

    // Shorthand for a controller mapping of parameter id on the given channel and controller
    // number.
    MidiMapping cc (const char* id, int channel, int number)
    {
        return {id, MidiMapping::controller, channel, number};
    }

    struct MidiMappingStoreTest : ::testing::Test, MidiMappingStore::Listener
    {
        juce::UndoManager undo{30000, 30};
        juce::ValueTree root{IDs::Vornakite};
        MidiMappingStore store{&undo};
        int changes = 0;

        void SetUp() override
        {
            // The unrelated child is added first, so the tests can see that the mappings node is
            // appended after existing children.
            root.appendChild (juce::ValueTree ("PARAM"), nullptr);
            store.setStateTree (root);
            // The listener is attached only after the tree is set, so the fixture's own
            // setStateTree is never counted.
            store.addListener (this);
        }

        void TearDown() override { store.removeListener (this); }
        void storedMappingsChanged() override { ++changes; }

        // Looked up on every call, because replacement or removal can put a different node in
        // place; the result is invalid while no MidiMappings child exists.
        juce::ValueTree mappingsNode() const { return root.getChildWithName (IDs::MidiMappings); }
    };
} // namespace

TEST (MidiMapping, TextForms)
{
    struct Case
    {
        MidiMapping mapping;
        const char* shortText;
        const char* displayText;
    };

    // Note 60 reads as C3, 61 as C#3 and 0 as C-2. Note 128 gets an empty name, pitch bend ignores
    // its number (99), and the unknown type 7 gives empty text in both forms.
    const Case cases[] = {
        {{"a", MidiMapping::controller, 1, 7}, "CC7 (1)", "CC 7 / Ch 1"},
        {{"a", MidiMapping::note, 2, 61}, "C#3 (2)", "Note C#3 / Ch 2"},
        {{"a", MidiMapping::note, 16, 0}, "C-2 (16)", "Note C-2 / Ch 16"},
        {{"a", MidiMapping::note, 1, 60}, "C3 (1)", "Note C3 / Ch 1"},
        {{"a", MidiMapping::note, 3, 128}, " (3)", "Note  / Ch 3"},
        {{"a", MidiMapping::pitchBend, 3, 99}, "PB (3)", "Pitch Bend / Ch 3"},
        {{"a", 7, 1, 1}, "", ""},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.mapping.toShortString(), juce::String (c.shortText));
        EXPECT_EQ (c.mapping.toDisplayString(), juce::String (c.displayText));
    }
}

TEST_F (MidiMappingStoreTest, SetMappingWritesTheStoredFormAndUpdatesInPlace)
{
    // One mapping of each source type, so each stored sourceType text ("cc", "note", "pitchBend")
    // can be checked.
    store.setMapping (cc ("tape_speed", 1, 7), MidiMappingStore::UndoMode::undoable);
    store.setMapping ({"delay_level", MidiMapping::note, 2, 61}, MidiMappingStore::UndoMode::undoable);
    store.setMapping ({"reverb_level", MidiMapping::pitchBend, 3, 0}, MidiMappingStore::UndoMode::undoable);

    const auto node = mappingsNode();
    ASSERT_EQ (node.getNumChildren(), 3);
    // The mappings node must be the root's last child, after the PARAM child from SetUp.
    EXPECT_EQ (root.indexOf (node), root.getNumChildren() - 1);

    const auto first = node.getChild (0);
    EXPECT_TRUE (first.hasType (IDs::Map));
    EXPECT_EQ (first[IDs::parameterID].toString(), "tape_speed");
    EXPECT_EQ (first[IDs::sourceType].toString(), "cc");
    EXPECT_EQ ((int) first[IDs::channel], 1);
    EXPECT_EQ ((int) first[IDs::number], 7);
    EXPECT_EQ (node.getChild (1)[IDs::sourceType].toString(), "note");
    EXPECT_EQ (node.getChild (2)[IDs::sourceType].toString(), "pitchBend");

    // Re-learning keeps the position and is one transaction.
    store.setMapping (cc ("tape_speed", 5, 21), MidiMappingStore::UndoMode::undoable);
    ASSERT_EQ (node.getNumChildren(), 3);
    EXPECT_EQ ((int) node.getChild (0)[IDs::channel], 5);
    // The undo description is that of the last transaction only, so re-learning produced one named
    // step.
    EXPECT_EQ (undo.getUndoDescription(), "Set MIDI Mapping");

    EXPECT_TRUE (undo.undo());
    // Undo brings back channel 1 and number 7 at index 0, which shows the existing Map was updated
    // rather than a second one added.
    EXPECT_EQ ((int) node.getChild (0)[IDs::channel], 1);
    EXPECT_EQ ((int) node.getChild (0)[IDs::number], 7);
    // Undo is a change to the mappings too, so listeners hear it.
    EXPECT_GT (changes, 0);
}

TEST_F (MidiMappingStoreTest, ReadingSkipsInvalidMapsAndReadsMissingNumbersAsZero)
{
    auto node = store.getOrCreateMappingsNode();
    auto add = [&node] (juce::ValueTree child)
    { node.appendChild (child, nullptr); };

    // Of these six children only the first and last are read back. An empty id, the unknown type
    // "aftertouch", a missing id and a child that is not a Map are all skipped. The first has no
    // channel or number, so both read as 0.
    add (juce::ValueTree (IDs::Map, {{IDs::parameterID, "ok"}, {IDs::sourceType, "cc"}}));
    add (juce::ValueTree (IDs::Map, {{IDs::parameterID, ""}, {IDs::sourceType, "cc"}}));
    add (juce::ValueTree (IDs::Map, {{IDs::parameterID, "bad"}, {IDs::sourceType, "aftertouch"}}));
    add (juce::ValueTree (IDs::Map, {{IDs::sourceType, "cc"}}));
    add (juce::ValueTree ("Other", {{IDs::parameterID, "other"}, {IDs::sourceType, "cc"}}));
    add (juce::ValueTree (IDs::Map, {{IDs::parameterID, "n"}, {IDs::sourceType, "note"}, {IDs::channel, 2}, {IDs::number, 61}}));

    const auto mappings = store.readMappings();
    ASSERT_EQ (mappings.size(), 2u);
    EXPECT_EQ (mappings[0], (MidiMapping{"ok", MidiMapping::controller, 0, 0}));
    EXPECT_EQ (mappings[1], (MidiMapping{"n", MidiMapping::note, 2, 61}));

    // The lookups see the same filtered list. A controller on the note's channel and number does
    // not match, and the skipped entries cannot be found.
    EXPECT_EQ (store.findBySource (MidiMapping::note, 2, 61)->parameterID, "n");
    EXPECT_FALSE (store.findBySource (MidiMapping::controller, 2, 61).has_value());
    EXPECT_FALSE (store.findByParameter ("bad").has_value());
    EXPECT_FALSE (store.findByParameter ("other").has_value());
}

TEST_F (MidiMappingStoreTest, ClearMappingRemovesTheLastMatchOrDoesNothing)
{
    store.setMapping (cc ("a", 1, 1), MidiMappingStore::UndoMode::none);
    store.setMapping (cc ("b", 1, 2), MidiMappingStore::UndoMode::none);
    // The history is cleared so that canUndo reflects only the clear calls below.
    undo.clearUndoHistory();

    // Clearing an unknown id neither records a transaction nor touches the node.
    store.clearMapping ("missing", MidiMappingStore::UndoMode::undoable);
    EXPECT_FALSE (undo.canUndo());
    EXPECT_EQ (mappingsNode().getNumChildren(), 2);

    store.clearMapping ("a", MidiMappingStore::UndoMode::undoable);
    EXPECT_EQ (undo.getUndoDescription(), "Clear MIDI Mapping");
    ASSERT_EQ (store.readMappings().size(), 1u);
    EXPECT_EQ (store.readMappings()[0].parameterID, "b");

    undo.undo();
    EXPECT_EQ (store.readMappings().size(), 2u);

    // With duplicates of one identifier the last one goes.
    auto node = mappingsNode();
    // A second "b" is appended after the first. Clearing "b" removes this later one, so the
    // original (1, 2) stays at index 1.
    node.appendChild (juce::ValueTree (IDs::Map, {{IDs::parameterID, "b"}, {IDs::sourceType, "cc"}, {IDs::channel, 9}, {IDs::number, 9}}), nullptr);
    store.clearMapping ("b", MidiMappingStore::UndoMode::undoable);
    ASSERT_EQ (store.readMappings().size(), 2u);
    EXPECT_EQ (store.readMappings()[1], cc ("b", 1, 2));

    // Without undo nothing is recorded.
    undo.clearUndoHistory();
    store.clearMapping ("b", MidiMappingStore::UndoMode::none);
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (MidiMappingStoreTest, ReplaceMappingsAndGetMappingsTreeRoundTrip)
{
    // Even before any mapping exists, the tree handed out is a MidiMappings node with no children.
    EXPECT_TRUE (store.getMappingsTree().hasType (IDs::MidiMappings));
    EXPECT_EQ (store.getMappingsTree().getNumChildren(), 0);

    store.setMapping (cc ("a", 1, 1), MidiMappingStore::UndoMode::none);
    const auto saved = store.getMappingsTree();

    // A new state without mappings (a patch), then the saved mappings put back.
    juce::ValueTree newRoot (IDs::Vornakite);
    // A state tree without a mappings node, as a loaded patch would bring.
    store.setStateTree (newRoot);
    EXPECT_TRUE (store.readMappings().empty());
    store.replaceMappings (saved, MidiMappingStore::UndoMode::none);
    ASSERT_EQ (store.readMappings().size(), 1u);
    EXPECT_EQ (store.readMappings()[0], cc ("a", 1, 1));

    // The stored node is a copy, not the saved tree itself.
    EXPECT_FALSE (newRoot.getChildWithName (IDs::MidiMappings) == saved);

    // Undoable replacement, also with stray duplicate nodes present.
    newRoot.appendChild (juce::ValueTree (IDs::MidiMappings), nullptr);
    // A second, empty MidiMappings node sits beside the one in use. The replacement still shows
    // only "z", and its undo restores "a".
    juce::ValueTree other (IDs::MidiMappings);
    other.appendChild (juce::ValueTree (IDs::Map, {{IDs::parameterID, "z"}, {IDs::sourceType, "cc"}, {IDs::channel, 3}, {IDs::number, 9}}), nullptr);
    store.replaceMappings (other, MidiMappingStore::UndoMode::undoable);
    EXPECT_EQ (undo.getUndoDescription(), "Replace MIDI Mappings");
    ASSERT_EQ (store.readMappings().size(), 1u);
    EXPECT_EQ (store.readMappings()[0], cc ("z", 3, 9));

    undo.undo();
    EXPECT_EQ (store.readMappings()[0], cc ("a", 1, 1));

    // An invalid tree leaves an empty node.
    store.replaceMappings ({}, MidiMappingStore::UndoMode::none);
    // Replacing with an invalid tree empties the mappings but keeps a valid node in the root.
    EXPECT_TRUE (store.readMappings().empty());
    EXPECT_TRUE (newRoot.getChildWithName (IDs::MidiMappings).isValid());
}

TEST (MidiMappingStoreWithoutTree, EditsAreIgnored)
{
    // No state tree is ever set, so every edit below has nothing to act on and no node can be
    // made.
    MidiMappingStore store (nullptr);
    store.setMapping (cc ("a", 1, 1), MidiMappingStore::UndoMode::undoable);
    store.clearMapping ("a", MidiMappingStore::UndoMode::undoable);
    store.replaceMappings (juce::ValueTree (IDs::MidiMappings), MidiMappingStore::UndoMode::undoable);
    EXPECT_FALSE (store.getOrCreateMappingsNode().isValid());
    EXPECT_TRUE (store.readMappings().empty());
}

TEST_F (MidiMappingStoreTest, ListenersHearEveryRoadThatChangesTheMappingsAndNothingElse)
{
    struct Road
    {
        const char* name;
        std::function<void()> change;
        bool notifies;
    };

    // The roads run in order on the state each one leaves. The direct edit needs the Map that redo
    // restored, and the last two edit the tree installed by "new state tree". Only a change to the
    // mappings node, or its removal or replacement, should notify.
    const Road roads[] = {
        {"set", [&]
         { store.setMapping (cc ("a", 1, 1), MidiMappingStore::UndoMode::undoable); },
         true},
        {"undo", [&]
         { undo.undo(); },
         true},
        {"redo", [&]
         { undo.redo(); },
         true},
        {"direct property edit", [&]
         { mappingsNode().getChild (0).setProperty (IDs::number, 5, nullptr); },
         true},
        {"replace", [&]
         { store.replaceMappings (juce::ValueTree (IDs::MidiMappings), MidiMappingStore::UndoMode::none); },
         true},
        {"node removed", [&]
         { root.removeChild (mappingsNode(), nullptr); },
         true},
        {"new state tree", [&]
         { store.setStateTree (juce::ValueTree (IDs::Vornakite)); },
         true},
        {"unrelated parameter change", [&]
         { store.getStateTree().setProperty ("tape_speed", 0.3, nullptr); },
         false},
        {"unrelated child", [&]
         { store.getStateTree().appendChild (juce::ValueTree ("Tracks"), nullptr); },
         false},
    };

    for (const auto& road : roads)
    {
        // Reset for each road, so each expectation counts only that road's callbacks.
        changes = 0;
        road.change();
        EXPECT_EQ (changes > 0, road.notifies) << road.name;
    }
}
