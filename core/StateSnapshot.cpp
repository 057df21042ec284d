/*
 * Keeps a locked copy of the live tree and updates it one reported change at a time. Each handler
 * finds the copy's node at the same path of child indices and makes the same change under the
 * lock. When that path leads nowhere, to a node of another type, or to a different child count, it
 * takes a whole new copy instead. Property changes made while an edit batch is open are held as
 * live nodes and copied together in editBatchEnded. get copies under the lock, so readers never
 * share the copy itself.
 */
#include "StateSnapshot.h"

#include <algorithm>
#include <utility>

StateSnapshot::StateSnapshot (std::function<juce::ValueTree()> liveTreeFunction)
    : liveTree (std::move (liveTreeFunction))
{
}

StateSnapshot::~StateSnapshot()
{
    // Only inside an edit batch on the message thread is it waiting to be told.
    if (awaitingBatchEnd)
        ClipData::EditBatch::forget (*this);
}

void StateSnapshot::refreshNow()
{
    // The deep copy is made before the lock is taken, so a reader waits only for the swap.
    auto fresh = liveTree().createCopy();

    const juce::ScopedLock sl (lock);
    copy = std::move (fresh);
}

juce::ValueTree StateSnapshot::findInCopy (const juce::ValueTree& liveRoot, const juce::ValueTree& liveNode) const
{
    // The child indices from the live root down to the node; the copy has the
    // live tree's shape, so they lead to the matching node there.
    juce::Array<int> path;

    // Climbs to the root, recording each index: a node that is child 2 of the root's child 0 gives
    // the path {0, 2}. A node cut off from the root runs out of parents and yields an invalid
    // tree.
    for (auto node = liveNode; node != liveRoot; node = node.getParent())
    {
        const auto parent = node.getParent();

        if (!parent.isValid())
            return {};

        path.insert (0, parent.indexOf (node));
    }

    auto node = copy;

    for (const auto index : path)
        node = node.getChild (index);

    // An index out of range gives an invalid child, and the type check rejects a node that sits in
    // the same place but has another type.
    return node.isValid() && node.getType() == liveNode.getType() ? node : juce::ValueTree();
}

void StateSnapshot::propertiesChanged (const juce::ValueTree& node)
{
    if (ClipData::EditBatch::isOpen())
    {
        // Each node is held once however often it changes within the batch.
        if (std::find (heldNodes.begin(), heldNodes.end(), node) == heldNodes.end())
            heldNodes.push_back (node);

        awaitingBatchEnd = true;
        ClipData::EditBatch::callWhenEnded (*this);
        return;
    }

    const auto root = liveTree();
    const juce::ScopedLock sl (lock);

    if (auto mirrored = findInCopy (root, node); mirrored.isValid())
    {
        mirrored.copyPropertiesFrom (node, nullptr);
        return;
    }

    // No matching node: the whole copy is taken again.
    copy = root.createCopy();
}

void StateSnapshot::copyHeldProperties (const juce::ValueTree& root)
{
    // std::exchange empties heldNodes first, so the list is clear for the next batch even when the
    // loop returns early.
    for (const auto& node : std::exchange (heldNodes, {}))
    {
        if (auto mirrored = findInCopy (root, node); mirrored.isValid())
        {
            mirrored.copyPropertiesFrom (node, nullptr);
            continue;
        }

        // A fresh whole copy already holds every remaining node's properties, so the loop stops
        // here.
        copy = root.createCopy();
        return;
    }
}

void StateSnapshot::editBatchEnded()
{
    awaitingBatchEnd = false;
    const auto root = liveTree();
    const juce::ScopedLock sl (lock);
    copyHeldProperties (root);
}

template <typename Change>
void StateSnapshot::changeChildren (const juce::ValueTree& parent, int childCountBefore, Change&& change)
{
    const auto root = liveTree();
    const juce::ScopedLock sl (lock);

    // The copy's parent must have the live parent's child count from before the change; otherwise
    // an index-based change would land in the wrong place.
    if (auto mirrored = findInCopy (root, parent); mirrored.isValid() && mirrored.getNumChildren() == childCountBefore)
    {
        change (mirrored);
        return;
    }

    copy = root.createCopy();
}

void StateSnapshot::childAdded (const juce::ValueTree& parent, const juce::ValueTree& child)
{
    // Children are mostly appended: look at the end before searching.
    const auto count = parent.getNumChildren();
    // A child appended as the fourth: count 4, the last child matches, index 3, and the count
    // before was 3.
    const auto index = count > 0 && parent.getChild (count - 1) == child ? count - 1 : parent.indexOf (child);

    changeChildren (parent, count - 1, [&] (juce::ValueTree& mirrored)
                    { mirrored.addChild (child.createCopy(), index, nullptr); });
}

void StateSnapshot::childRemoved (const juce::ValueTree& parent, int index)
{
    // After a removal the live parent has one child fewer, so the count before is the current
    // count plus one.
    changeChildren (parent, parent.getNumChildren() + 1, [&] (juce::ValueTree& mirrored)
                    { mirrored.removeChild (index, nullptr); });
}

void StateSnapshot::childMoved (const juce::ValueTree& parent, int oldIndex, int newIndex)
{
    // A move leaves the child count unchanged.
    changeChildren (parent, parent.getNumChildren(), [&] (juce::ValueTree& mirrored)
                    { mirrored.moveChild (oldIndex, newIndex, nullptr); });
}

juce::ValueTree StateSnapshot::get() const
{
    const juce::ScopedLock sl (lock);
    return copy.createCopy();
}
