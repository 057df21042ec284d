#include "StateTreeMerge.h"

#include "common/Identifiers.h"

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

        void replaceChildren (juce::ValueTree& target, const juce::ValueTree& source, juce::UndoManager* undo)
        {
            if (haveEquivalentChildren (target, source))
                return;

            target.removeAllChildren (undo);

            for (const auto& child : source)
                target.appendChild (child.createCopy(), undo);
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
        target.copyPropertiesFrom (source, undo);

        if (source.hasType (IDs::MidiMappings))
        {
            replaceChildren (target, source, undo);
            return;
        }

        auto firstWithKey = indexChildrenByKey (target);

        for (const auto& sourceChild : source)
        {
            auto key = getMergeKey (sourceChild);

            if (const auto found = firstWithKey.find (key); found != firstWithKey.end())
            {
                auto targetChild = found->second;
                merge (targetChild, sourceChild, undo);
            }
            else
            {
                auto copy = sourceChild.createCopy();
                target.appendChild (copy, undo);
                firstWithKey.emplace (std::move (key), copy);
            }
        }
    }
} // namespace StateTreeMerge
