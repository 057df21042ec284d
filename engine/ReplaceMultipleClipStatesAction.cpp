#include "engine/ReplaceMultipleClipStatesAction.h"

ReplaceMultipleClipStatesAction::ReplaceMultipleClipStatesAction (std::vector<Entry> newEntries)
    : entries (std::move (newEntries))
{
}

bool ReplaceMultipleClipStatesAction::perform()
{
    for (auto& entry : entries)
        entry.after.writeTo (entry.sampleNode, nullptr);

    return true;
}

bool ReplaceMultipleClipStatesAction::undo()
{
    for (auto& entry : entries)
        entry.before.writeTo (entry.sampleNode, nullptr);

    return true;
}
