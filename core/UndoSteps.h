#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Named undo steps: what the processor and the clip editor change through
    the undo manager between begin and close is one step of that name.

    Thread contract: message thread only, like the undo manager they use.
*/
namespace UndoSteps
{
    /** Opens the step `name`: the changes made with the undo manager from now on go into it. */
    inline void begin (juce::UndoManager& undoManager, const juce::String& name)
    {
        undoManager.beginNewTransaction (name);
    }

    /** Closes the open step. Whatever comes next starts a step of its own: a
        step that recorded nothing leaves no trace, and later changes never join this one. */
    inline void close (juce::UndoManager& undoManager)
    {
        undoManager.beginNewTransaction();
    }
} // namespace UndoSteps
