#include "engine/ReplaceClipStateAction.h"

ReplaceClipStateAction::ReplaceClipStateAction (juce::ValueTree node, ClipState stateBefore, ClipState stateAfter)
    : sampleNode (std::move (node))
    , before (std::move (stateBefore))
    , after (std::move (stateAfter))
{
}

bool ReplaceClipStateAction::perform()
{
    after.writeTo (sampleNode, nullptr);
    return true;
}

bool ReplaceClipStateAction::undo()
{
    before.writeTo (sampleNode, nullptr);
    return true;
}
