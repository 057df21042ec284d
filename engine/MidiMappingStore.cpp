/*
 * Keeps mappings as "Map" children of one "MidiMappings" node in the state tree. Each read parses
 * them back, and each write is a set of property edits that can form one undo transaction. Nothing
 * is cached: the store listens to the whole tree and tells its own listeners when the node or its
 * maps change. Until `setStateTree` gives a valid root, edits do nothing.
 */
#include "MidiMappingStore.h"

namespace
{
    // Unknown source types fall to "cc", so they are stored and read back as controllers.
    juce::String sourceTypeText (int sourceType)
    {
        switch (sourceType)
        {
            case MidiMapping::note:
                return "note";
            case MidiMapping::pitchBend:
                return "pitchBend";
            default:
                return "cc";
        }
    }
} // namespace

MidiMappingStore::MidiMappingStore (juce::UndoManager* um)
    : undoManager (um)
{
}

MidiMappingStore::~MidiMappingStore()
{
    root.removeListener (this);
}

// Listeners move to the new tree before the change is announced, and the announcement is made even
// when the tree is the same one.
void MidiMappingStore::setStateTree (const juce::ValueTree& stateRoot)
{
    root.removeListener (this);
    root = stateRoot;
    root.addListener (this);
    mappingsChanged();
}

juce::UndoManager* MidiMappingStore::undoManagerFor (UndoMode undoMode) const noexcept
{
    return undoMode == UndoMode::undoable ? undoManager : nullptr;
}

//==============================================================================
std::optional<MidiMapping> MidiMappingStore::parse (const juce::ValueTree& map)
{
    // Children of other types, an empty identifier and unknown type text yield nothing; channel
    // and number are taken without a range check.
    if (!map.hasType (IDs::Map))
        return std::nullopt;

    MidiMapping mapping;
    mapping.parameterID = map.getProperty (IDs::parameterID).toString();

    if (mapping.parameterID.isEmpty())
        return std::nullopt;

    const auto type = map.getProperty (IDs::sourceType).toString();

    if (type == "cc")
        mapping.sourceType = MidiMapping::controller;
    else if (type == "note")
        mapping.sourceType = MidiMapping::note;
    else if (type == "pitchBend")
        mapping.sourceType = MidiMapping::pitchBend;
    else
        return std::nullopt;

    mapping.channel = (int) map.getProperty (IDs::channel, 0);
    mapping.number = (int) map.getProperty (IDs::number, 0);
    return mapping;
}

std::vector<MidiMapping> MidiMappingStore::readMappings() const
{
    std::vector<MidiMapping> result;
    const auto node = root.getChildWithName (IDs::MidiMappings);

    for (const auto& child : node)
        if (auto mapping = parse (child))
            result.push_back (std::move (*mapping));

    return result;
}

std::optional<MidiMapping> MidiMappingStore::findByParameter (const juce::String& parameterID) const
{
    // Reads the whole list on each call and returns the first match in stored order.
    for (auto& mapping : readMappings())
        if (mapping.parameterID == parameterID)
            return mapping;

    return std::nullopt;
}

std::optional<MidiMapping> MidiMappingStore::findBySource (int sourceType, int channel, int number) const
{
    for (auto& mapping : readMappings())
        if (mapping.sourceType == sourceType && mapping.channel == channel && mapping.number == number)
            return mapping;

    return std::nullopt;
}

//==============================================================================
juce::ValueTree MidiMappingStore::getOrCreateMappingsNode()
{
    if (!root.isValid())
        return {};

    auto node = root.getChildWithName (IDs::MidiMappings);

    if (!node.isValid())
    {
        node = juce::ValueTree (IDs::MidiMappings);
        // Created outside the undo manager, so undoing a first mapping removes its "Map" but
        // leaves the node.
        root.appendChild (node, nullptr);
    }

    return node;
}

void MidiMappingStore::setMapping (const MidiMapping& mapping, UndoMode undoMode)
{
    if (mapping.parameterID.isEmpty())
        return;

    auto node = getOrCreateMappingsNode();

    if (!node.isValid())
        return;

    juce::ValueTree map;

    // Only the first "Map" with this identifier is updated; later duplicates stay as they were.
    for (const auto& child : node)
    {
        if (child.hasType (IDs::Map) && child.getProperty (IDs::parameterID).toString() == mapping.parameterID)
        {
            map = child;
            break;
        }
    }

    auto* um = undoManagerFor (undoMode);

    // The transaction opens before the append and the four property edits, so one undo step
    // reverts them all.
    if (um != nullptr)
        um->beginNewTransaction ("Set MIDI Mapping");

    if (!map.isValid())
    {
        map = juce::ValueTree (IDs::Map);
        node.appendChild (map, um);
    }

    map.setProperty (IDs::parameterID, mapping.parameterID, um);
    map.setProperty (IDs::sourceType, sourceTypeText (mapping.sourceType), um);
    map.setProperty (IDs::channel, mapping.channel, um);
    map.setProperty (IDs::number, mapping.number, um);
}

void MidiMappingStore::clearMapping (const juce::String& parameterID, UndoMode undoMode)
{
    auto node = root.getChildWithName (IDs::MidiMappings);

    // Walks backwards, so the last matching "Map" goes; a missing node has no children and nothing
    // happens.
    for (int i = node.getNumChildren(); --i >= 0;)
    {
        const auto child = node.getChild (i);

        if (child.hasType (IDs::Map) && child.getProperty (IDs::parameterID).toString() == parameterID)
        {
            // The transaction opens only once a match is found, leaving no empty undo step.
            auto* um = undoManagerFor (undoMode);

            if (um != nullptr)
                um->beginNewTransaction ("Clear MIDI Mapping");

            node.removeChild (i, um);
            return;
        }
    }
}

juce::ValueTree MidiMappingStore::getMappingsTree() const
{
    const auto node = root.getChildWithName (IDs::MidiMappings);
    return node.isValid() ? node.createCopy() : juce::ValueTree (IDs::MidiMappings);
}

void MidiMappingStore::replaceMappings (const juce::ValueTree& mappings, UndoMode undoMode)
{
    if (!root.isValid())
        return;

    auto* um = undoManagerFor (undoMode);

    if (um != nullptr)
        um->beginNewTransaction ("Replace MIDI Mappings");

    // Every "MidiMappings" child goes, so that no stale duplicate is read in
    // place of the new one.
    for (int i = root.getNumChildren(); --i >= 0;)
        if (root.getChild (i).hasType (IDs::MidiMappings))
            root.removeChild (i, um);

    // A fresh node takes the given one's contents, so the caller's tree is not attached to the
    // root; an invalid argument leaves it empty and clears every mapping.
    juce::ValueTree copy (IDs::MidiMappings);

    if (mappings.isValid())
        copy.copyPropertiesAndChildrenFrom (mappings, nullptr);

    root.appendChild (copy, um);
}

//==============================================================================
void MidiMappingStore::mappingsChanged()
{
    listeners.call ([] (Listener& l)
                    { l.storedMappingsChanged(); });
}

// Only the node's own properties and those of its direct children count; deeper edits are ignored.
void MidiMappingStore::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    if (tree.hasType (IDs::MidiMappings) || tree.getParent().hasType (IDs::MidiMappings))
        mappingsChanged();
}

void MidiMappingStore::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // Catches a map added to the node, and the node itself being added anywhere in the watched
    // tree.
    if (parent.hasType (IDs::MidiMappings) || child.hasType (IDs::MidiMappings))
        mappingsChanged();
}

void MidiMappingStore::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent.hasType (IDs::MidiMappings) || child.hasType (IDs::MidiMappings))
        mappingsChanged();
}

void MidiMappingStore::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    // Reordering the root's children can change which "MidiMappings" child comes first, and so
    // which one is read.
    if (parent.hasType (IDs::MidiMappings) || parent == root)
        mappingsChanged();
}

void MidiMappingStore::valueTreeRedirected (juce::ValueTree&)
{
    // The watched tree now refers to other data, so any mapping may have changed.
    mappingsChanged();
}
