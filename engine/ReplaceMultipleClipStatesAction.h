#pragma once

#include "engine/ClipState.h"

#include <vector>

/**
    Undoable replacement of the clips of several tracks at once (the tracks
    recorded in one pass): writes every entry's state after (perform) or
    before (undo) into its track's "Sample" node, in track order. Its size in
    undo units is the number of entries.

    Thread contract: message thread, through the processor's juce::UndoManager.
*/
class ReplaceMultipleClipStatesAction final : public juce::UndoableAction
{
public:
    struct Entry
    {
        juce::ValueTree sampleNode;
        ClipState before;
        ClipState after;
    };

    explicit ReplaceMultipleClipStatesAction (std::vector<Entry> entries);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return static_cast<int> (entries.size()); }

    const std::vector<Entry>& getEntries() const noexcept { return entries; }

private:
    std::vector<Entry> entries;
};
