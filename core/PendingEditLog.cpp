/*
 * Records edits to a live ValueTree as merge-key paths from a root, then makes them again on
 * another root with the same shape. When an edit is recorded, findPath turns the node into its
 * path. During replay, resolve walks that path down the target root, so edits reach nodes that
 * match by key rather than the same objects. Edits are kept and replayed in recording order, so a
 * later change to the same property wins.
 */
#include "PendingEditLog.h"

#include "StateTreeMerge.h"
#include "common/Identifiers.h"

void PendingEditLog::clear()
{
    edits.clear();
}

// Calling again with the current generation keeps what was recorded.
void PendingEditLog::useGeneration (juce::uint32 newGeneration)
{
    if (newGeneration != generation)
    {
        edits.clear();
        generation = newGeneration;
    }
}

bool PendingEditLog::findPath (const juce::ValueTree& root, const juce::ValueTree& node, juce::StringArray& path)
{
    path.clear();

    // Walks up from the node and puts each key in front, so the path ends with the node's own key;
    // the root itself gives an empty path.
    for (auto n = node; n.isValid(); n = n.getParent())
    {
        if (n == root)
            return true;

        path.insert (0, StateTreeMerge::getMergeKey (n));
    }

    return false; // not part of the live tree
}

juce::ValueTree PendingEditLog::resolve (const juce::ValueTree& root, const juce::StringArray& path)
{
    auto node = root;

    for (const auto& key : path)
    {
        juce::ValueTree next;

        // The first child with the key is taken, so siblings that share a key always resolve to
        // the first one.
        for (const auto& child : node)
        {
            if (StateTreeMerge::getMergeKey (child) == key)
            {
                next = child;
                break;
            }
        }

        if (!next.isValid())
            return {};

        node = next;
    }

    return node;
}

bool PendingEditLog::isInsideAddedChild (const juce::ValueTree& node) const
{
    // Compares by tree identity against the live added children kept in the log.
    for (const auto& edit : edits)
        if (edit.kind == Kind::childAdded && (node == edit.child || node.isAChildOf (edit.child)))
            return true;

    return false;
}

void PendingEditLog::recordPropertyChange (const juce::ValueTree& root, const juce::ValueTree& node, const juce::Identifier& property)
{
    // An added child is copied whole when replayed, with its later changes.
    if (isInsideAddedChild (node))
        return;

    Edit edit{Kind::property, {}, property, {}, false, {}};

    if (!findPath (root, node, edit.path))
        return;

    // Read after the change: a property that is gone is replayed as a removal.
    edit.propertyRemoved = !node.hasProperty (property);
    edit.value = node[property];
    edits.push_back (std::move (edit));
}

void PendingEditLog::recordChildAdded (const juce::ValueTree& root, const juce::ValueTree& parent, const juce::ValueTree& child)
{
    if (isInsideAddedChild (parent))
        return;

    // The live child itself is kept: it is copied when replayed, so whatever
    // was set on it after it was added comes along.
    Edit edit{Kind::childAdded, {}, {}, {}, false, child};

    if (findPath (root, parent, edit.path))
        edits.push_back (std::move (edit));
}

void PendingEditLog::recordChildRemoved (const juce::ValueTree& root, const juce::ValueTree& parent, const juce::ValueTree& child)
{
    // Kept as a copy; replay finds the child to remove by its content, not by identity.
    Edit edit{Kind::childRemoved, {}, {}, {}, false, child.createCopy()};

    if (findPath (root, parent, edit.path))
        edits.push_back (std::move (edit));
}

void PendingEditLog::replay (juce::ValueTree& root) const
{
    for (const auto& edit : edits)
    {
        auto node = resolve (root, edit.path);

        if (!node.isValid())
            continue;

        switch (edit.kind)
        {
            case Kind::property:
                if (edit.propertyRemoved)
                    node.removeProperty (edit.property, nullptr);
                else
                    node.setProperty (edit.property, edit.value, nullptr);
                break;

            case Kind::childAdded:
            {
                // Mappings have no key of their own: every added one is a new one.
                const auto key = StateTreeMerge::getMergeKey (edit.child);
                auto existing = node.hasType (IDs::MidiMappings) ? juce::ValueTree() : resolve (node, {key});

                // If the applied state already has a child with that key, the merge gives it the
                // added child's values instead of adding it twice.
                if (existing.isValid())
                    StateTreeMerge::merge (existing, edit.child, nullptr);
                else
                    node.appendChild (edit.child.createCopy(), nullptr);
                break;
            }

            case Kind::childRemoved:
            {
                for (const auto& child : node)
                {
                    // Deep equality: if the applied state's child differs in any property or
                    // child, nothing is removed.
                    if (child.isEquivalentTo (edit.child))
                    {
                        node.removeChild (child, nullptr);
                        break;
                    }
                }
                break;
            }
        }
    }
}
