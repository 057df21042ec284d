#pragma once

#include "engine/ClipData.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

/*  A private copy of the live state tree for readers on other threads.

    The live tree belongs to the message thread; a host may ask for the state
    on any thread, and must then get every change made before it asked. So the
    copy follows the live tree change by change, at once: the owner reports
    each change from the live tree's listener and the copy's matching node
    makes the same change on the spot (a changed node takes the live node's
    properties, an added child is copied in). A node the copy cannot match,
    or a change the listener did not hear (markChanged), makes a whole new
    copy. get() hands out a deep copy of the copy, which the caller may
    change freely.

    A clip is written property by property inside a ClipData::EditBatch: the
    nodes changed meanwhile take their properties together when the
    outermost batch ends, so that a reader never sees a clip half written
    (one sample's file with another's bounds).

    Thread contract: get() on any thread; everything else on the message
    thread. A short lock between the two (never taken on the audio thread)
    keeps a reader from seeing a change half made; nothing waits for the
    message thread.
*/
class StateSnapshot : private ClipData::EditBatch::Follower
{
public:
    /** liveTree gives the live tree's root (called on the message thread only). */
    explicit StateSnapshot (std::function<juce::ValueTree()> liveTree);
    ~StateSnapshot() override;

    /** Message thread: node (in the live tree) changed its properties. */
    void propertiesChanged (const juce::ValueTree& node);
    /** Message thread: the live tree's parent gained child. */
    void childAdded (const juce::ValueTree& parent, const juce::ValueTree& child);
    /** Message thread: the live tree's parent lost its child at index. */
    void childRemoved (const juce::ValueTree& parent, int index);
    /** Message thread: a child of the live tree's parent moved from oldIndex to newIndex. */
    void childMoved (const juce::ValueTree& parent, int oldIndex, int newIndex);
    /** Message thread: the live tree changed in a way not reported; the copy is taken again. */
    void markChanged() { refreshNow(); }
    /** Message thread: the copy is taken again from the whole live tree. */
    void refreshNow();

    /** Any thread: a deep copy of the latest copy. */
    juce::ValueTree get() const;

private:
    /** The copy's node at the live node's place, or an invalid tree when there is none of its type. */
    juce::ValueTree findInCopy (const juce::ValueTree& liveRoot, const juce::ValueTree& liveNode) const;
    /** Makes the change to the copy's node matching parent, unless the copy's
        node is missing or has not childCountBefore children: then the whole copy is taken again. */
    template <typename Change>
    void changeChildren (const juce::ValueTree& parent, int childCountBefore, Change&& change);

    /** The nodes changed inside an edit batch take their properties (under the lock). */
    void copyHeldProperties (const juce::ValueTree& liveRoot);
    void editBatchEnded() override;

    std::function<juce::ValueTree()> liveTree;
    mutable juce::CriticalSection lock;
    juce::ValueTree copy;
    // Message thread: the live nodes changed inside an edit batch (found in
    // the copy by where they are once it ends), and whether it is to be told.
    std::vector<juce::ValueTree> heldNodes;
    bool awaitingBatchEnd = false;

    JUCE_DECLARE_NON_COPYABLE (StateSnapshot)
};
