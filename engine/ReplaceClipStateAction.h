#pragma once

#include "engine/ClipState.h"

/**
    Undoable replacement of one track's whole clip: writes the state after
    (perform) or before (undo) into the track's "Sample" node; undo leaves out
    again the properties the node lacked before. ClipData sees the node change
    and carries it to the TapeTrack.

    Thread contract: message thread, through the processor's juce::UndoManager.
*/
class ReplaceClipStateAction final : public juce::UndoableAction
{
public:
    ReplaceClipStateAction (juce::ValueTree sampleNode, ClipState before, ClipState after);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 1; }
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction*) override { return nullptr; }

private:
    juce::ValueTree sampleNode;
    ClipState before;
    ClipState after;
    juce::Array<juce::Identifier> absentBefore; // clip properties the node lacked when the action was made
};
