/*
 * Keeps a pass's clip entries and any joined changes as one undo step. perform writes each entry's
 * after state, then performs the joined changes. undo reverses the joined changes newest first,
 * then writes each before state. join extends the step for as long as it has never been undone.
 */
#include "engine/ReplaceMultipleClipStatesAction.h"

#include "engine/ClipData.h"

#include <algorithm>

ReplaceMultipleClipStatesAction::ReplaceMultipleClipStatesAction (std::vector<Entry> newEntries)
    : entries (std::move (newEntries))
{
}

bool ReplaceMultipleClipStatesAction::perform()
{
    {
        // The batch closes before the joined changes run, so the clip writes are grouped apart
        // from them.
        const ClipData::EditBatch batch;

        for (auto& entry : entries)
            entry.after.writeTo (entry.sampleNode, nullptr);
    }

    for (auto& change : joinedChanges)
        change->perform();

    return true;
}

bool ReplaceMultipleClipStatesAction::undo()
{
    // Set before anything else, so later join calls are refused even after a redo.
    undone = true;

    for (auto change = joinedChanges.rbegin(); change != joinedChanges.rend(); ++change)
        (*change)->undo();

    const ClipData::EditBatch batch;

    for (auto& entry : entries)
        entry.before.writeTo (entry.sampleNode, nullptr);

    return true;
}

bool ReplaceMultipleClipStatesAction::join (Entry entry)
{
    if (undone)
        return false;

    entry.after.writeTo (entry.sampleNode, nullptr);

    // A track already in the step goes back to the clip it had before it.
    const auto same = std::find_if (entries.begin(), entries.end(), [&entry] (const Entry& e)
                                    { return e.sampleNode == entry.sampleNode; });

    // The existing entry keeps its before state and only its after is replaced.
    if (same != entries.end())
        same->after = std::move (entry.after);
    else
        entries.push_back (std::move (entry));

    return true;
}

bool ReplaceMultipleClipStatesAction::join (std::unique_ptr<juce::UndoableAction> madeChange)
{
    if (undone || madeChange == nullptr)
        return false;

    joinedChanges.push_back (std::move (madeChange));
    return true;
}
