/*
 * Merges a source tree into a target by pairing children recursively on their merge keys. One
 * element budget is passed by reference through every level. mergeWithin copies the properties,
 * indexes the target's children by key, merges paired children, and appends unpaired ones while
 * the budget allows. "MidiMappings" nodes go to replaceChildren instead. Each level returns how
 * many source nodes it left out, and these add up to the public merge's result.
 */
#include "StateTreeMerge.h"

#include "common/Identifiers.h"

#include <limits>
#include <unordered_map>

namespace StateTreeMerge
{
    namespace
    {
        // The first child of a parent for each key, built once per merge level
        // so that pairing stays linear however many children a tree has.
        std::unordered_map<juce::String, juce::ValueTree> indexChildrenByKey (const juce::ValueTree& parent)
        {
            std::unordered_map<juce::String, juce::ValueTree> index;
            index.reserve ((size_t) parent.getNumChildren());

            for (const auto& child : parent)
                index.emplace (getMergeKey (child), child);

            return index;
        }

        bool haveEquivalentChildren (const juce::ValueTree& a, const juce::ValueTree& b)
        {
            if (a.getNumChildren() != b.getNumChildren())
                return false;

            for (int i = 0; i < a.getNumChildren(); ++i)
                if (!a.getChild (i).isEquivalentTo (b.getChild (i)))
                    return false;

            return true;
        }

        int replaceChildren (juce::ValueTree& target, const juce::ValueTree& source, juce::UndoManager* undo, juce::int64& budget)
        {
            // Equivalent children leave the node untouched, so no listener call or undo step
            // happens.
            if (haveEquivalentChildren (target, source))
                return 0;

            // The removed children's size goes back into the budget: with a budget of 10, three
            // old nodes and five new ones, the budget rises to 13 and ends at 8.
            for (const auto& child : target)
                budget += countElements (child);

            target.removeAllChildren (undo);
            int leftOut = 0;

            for (const auto& child : source)
            {
                const auto size = countElements (child);

                // A child too large is left out whole, yet smaller children after it may still
                // fit.
                if (size > budget)
                {
                    leftOut += size;
                    continue;
                }

                budget -= size;
                target.appendChild (child.createCopy(), undo);
            }

            return leftOut;
        }

        int mergeWithin (juce::ValueTree& target, const juce::ValueTree& source, juce::UndoManager* undo, juce::int64& budget)
        {
            // copyPropertiesFrom replaces all properties, so a target property the source lacks is
            // removed.
            target.copyPropertiesFrom (source, undo);

            if (source.hasType (IDs::MidiMappings))
                return replaceChildren (target, source, undo, budget);

            auto firstWithKey = indexChildrenByKey (target);
            int leftOut = 0;

            for (const auto& sourceChild : source)
            {
                auto key = getMergeKey (sourceChild);

                if (const auto found = firstWithKey.find (key); found != firstWithKey.end())
                {
                    auto targetChild = found->second;
                    // A paired child costs no budget itself; only what it gains below it does.
                    leftOut += mergeWithin (targetChild, sourceChild, undo, budget);
                    continue;
                }

                const auto size = countElements (sourceChild);

                if (size > budget)
                {
                    leftOut += size;
                    continue;
                }

                budget -= size;
                auto copy = sourceChild.createCopy();
                target.appendChild (copy, undo);
                // The appended copy enters the index, so a later source child with the same key
                // merges into it instead of being appended again.
                firstWithKey.emplace (std::move (key), copy);
            }

            return leftOut;
        }
    } // namespace

    juce::String getMergeKey (const juce::ValueTree& node)
    {
        if (node.hasProperty (IDs::id))
            return "id:" + node[IDs::id].toString();

        if (node.hasType (IDs::Track) && node.hasProperty (IDs::number))
            return "Track:" + node[IDs::number].toString();

        return "type:" + node.getType().toString();
    }

    void merge (juce::ValueTree& target, const juce::ValueTree& source, juce::UndoManager* undo)
    {
        // The largest int acts as no limit; the count of nodes left out is discarded.
        merge (target, source, undo, std::numeric_limits<int>::max());
    }

    int merge (juce::ValueTree& target, const juce::ValueTree& source, juce::UndoManager* undo, int maxAddedElements)
    {
        // A negative budget becomes zero, so nothing new is added. The budget is kept in 64 bits
        // because replaceChildren gives removed counts back on top of it, which can pass the int
        // range when the budget is the largest int.
        auto budget = (juce::int64) juce::jmax (0, maxAddedElements);
        return mergeWithin (target, source, undo, budget);
    }

    int countElements (const juce::ValueTree& node)
    {
        int count = 1;

        for (const auto& child : node)
            count += countElements (child);

        return count;
    }
} // namespace StateTreeMerge
