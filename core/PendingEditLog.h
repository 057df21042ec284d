#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

/*  Remembers the edits made to the live state tree while a host state waits
    to be applied, so that they can be made again on top of that state once
    it has been applied: the waiting state comes first, the later edits stand.

    Nodes are found by their merge-key path from the root (see
    StateTreeMerge::getMergeKey), so an edit lands on the matching node of the
    applied state. Edits are recorded for one waiting state at a time: a new
    generation number (a newer waiting state) drops what was recorded before,
    because that newer state was given after those edits.

    Thread contract: message thread only (the tree's listener callbacks and
    the asynchronous update that applies the waiting state).
*/
class PendingEditLog
{
public:
    void clear();
    bool isEmpty() const noexcept { return edits.empty(); }
    size_t size() const noexcept { return edits.size(); }
    juce::uint32 getGeneration() const noexcept { return generation; }

    /** Starts recording for the given generation, dropping edits of any other. */
    void useGeneration (juce::uint32 newGeneration);

    void recordPropertyChange (const juce::ValueTree& root, const juce::ValueTree& node, const juce::Identifier& property);
    void recordChildAdded (const juce::ValueTree& root, const juce::ValueTree& parent, const juce::ValueTree& child);
    void recordChildRemoved (const juce::ValueTree& root, const juce::ValueTree& parent, const juce::ValueTree& child);

    /** Makes every recorded edit again on root, in order, without undo; edits whose
        node no longer exists are skipped. */
    void replay (juce::ValueTree& root) const;

private:
    enum class Kind
    {
        property,
        childAdded,
        childRemoved
    };

    struct Edit
    {
        Kind kind;
        juce::StringArray path; // merge keys from the root's child down to the node
        juce::Identifier property;
        juce::var value;
        bool propertyRemoved = false;
        juce::ValueTree child; // the added child (live), or a copy of the removed one
    };

    bool isInsideAddedChild (const juce::ValueTree& node) const;
    static bool findPath (const juce::ValueTree& root, const juce::ValueTree& node, juce::StringArray& path);
    static juce::ValueTree resolve (const juce::ValueTree& root, const juce::StringArray& path);

    std::vector<Edit> edits;
    juce::uint32 generation = 0;
};
