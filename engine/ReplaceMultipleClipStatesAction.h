#pragma once

#include "engine/ClipState.h"

#include <memory>
#include <vector>

/**
    Undoable replacement of the clips of several tracks at once (the tracks
    recorded in one pass): writes every entry's state after (perform) or
    before (undo) into its track's "Sample" node, in track order, each node
    whole at once. Its size in undo units is the number of entries it was
    performed with.

    A track may join the step later (join()): its clip is written now and
    undo and redo take it along with the rest, as long as the step was never
    undone; a track already in the step keeps the clip it had before the
    step, so that undo gives that back whole. Another change may join it the
    same way (the tape's length a recording set): undo undoes it before the
    clips, redo redoes it after them. Whoever joins the step must know it is
    still the newest step of the history; getLifetime() tells whether the
    history still holds it.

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

    /** Writes the entry's state after into its node and makes it part of the
        step. Refused (false) once the step was undone, even if redone since. */
    bool join (Entry entry);

    /** Makes a change already made part of the step: undoing the step calls
        its undo(), redoing it its perform(). Refused (false) once the step
        was undone. */
    bool join (std::unique_ptr<juce::UndoableAction> madeChange);

    bool wasUndone() const noexcept { return undone; }

    /** Expires when the action is destroyed (the history let go of it). */
    std::weak_ptr<const void> getLifetime() const { return lifetime; }

    const std::vector<Entry>& getEntries() const noexcept { return entries; }

private:
    std::vector<Entry> entries;
    std::vector<std::unique_ptr<juce::UndoableAction>> joinedChanges;
    bool undone = false;
    std::shared_ptr<const int> lifetime = std::make_shared<const int> (0);
};
