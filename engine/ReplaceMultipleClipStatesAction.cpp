#include "engine/ReplaceMultipleClipStatesAction.h"

#include "engine/ClipData.h"

ReplaceMultipleClipStatesAction::ReplaceMultipleClipStatesAction (std::vector<Entry> newEntries)
    : entries (std::move (newEntries))
{
}

bool ReplaceMultipleClipStatesAction::perform()
{
    const ClipData::EditBatch batch;

    for (auto& entry : entries)
        entry.after.writeTo (entry.sampleNode, nullptr);

    return true;
}

bool ReplaceMultipleClipStatesAction::undo()
{
    undone = true;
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
    entries.push_back (std::move (entry));
    return true;
}
