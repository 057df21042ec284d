#include "StateTreeMerge.h"

#include "common/Identifiers.h"

namespace StateTreeMerge
{
    namespace
    {
        juce::ValueTree findChildWithKey (const juce::ValueTree& parent, const juce::String& key)
        {
            for (const auto& child : parent)
                if (getMergeKey (child) == key)
                    return child;

            return {};
        }

        bool haveEquivalentChildren (const juce::ValueTree& a, const juce::ValueTree& b)
        {
            if (a.getNumChildren() != b.getNumChildren())
                return false;

            for (int i = 0; i < a.getNumChildren(); ++i)
                if (! a.getChild (i).isEquivalentTo (b.getChild (i)))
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

        for (const auto& sourceChild : source)
        {
            if (auto targetChild = findChildWithKey (target, getMergeKey (sourceChild)); targetChild.isValid())
                merge (targetChild, sourceChild, undo);
            else
                target.appendChild (sourceChild.createCopy(), undo);
        }
    }
} // namespace StateTreeMerge
