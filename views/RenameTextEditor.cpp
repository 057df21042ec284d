/*
 * A text editor that keeps Tab for itself, handing its direction to onTab.
 */
#include "RenameTextEditor.h"

RenameTextEditor::RenameTextEditor()
    : juce::TextEditor ("RenameTextEditor")
{
}

bool RenameTextEditor::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::tabKey)
    {
        if (onTab)
            onTab (!key.getModifiers().isShiftDown());

        // Tab is consumed even with no onTab set, so the focus never moves on Tab.
        return true;
    }

    return juce::TextEditor::keyPressed (key);
}
