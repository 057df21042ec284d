#include "engine/ReplaceClipStateAction.h"

#include "common/Identifiers.h"
#include "engine/ClipData.h"

ReplaceClipStateAction::ReplaceClipStateAction (juce::ValueTree node, ClipState stateBefore, ClipState stateAfter)
    : sampleNode (std::move (node))
    , before (std::move (stateBefore))
    , after (std::move (stateAfter))
{
    for (const auto* property : {&IDs::location, &IDs::start, &IDs::end, &IDs::offset, &IDs::sourceLoopStart,
                                 &IDs::sourceLoopEnd, &IDs::fadeIn, &IDs::fadeOut, &IDs::fadeInCurve,
                                 &IDs::fadeOutCurve, &IDs::reversed, &IDs::pitch, &IDs::displayNameOverride})
        if (!sampleNode.hasProperty (*property))
            absentBefore.add (*property);
}

bool ReplaceClipStateAction::perform()
{
    after.writeTo (sampleNode, nullptr);
    return true;
}

bool ReplaceClipStateAction::undo()
{
    // The node as it was: what it lacked before is taken away again (a reader
    // gives a missing property the value the state before holds).
    const ClipData::EditBatch batch;
    before.writeTo (sampleNode, nullptr);

    for (const auto& property : absentBefore)
        sampleNode.removeProperty (property, nullptr);

    return true;
}
