#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The inline editor of a sample name on the save page. Tab moves to the
    next (Shift: the previous) name instead of moving the focus.

    Thread contract: message thread only.
*/
class RenameTextEditor : public juce::TextEditor
{
public:
    RenameTextEditor();

    /** Called on Tab, with forward = Shift not held. */
    std::function<void (bool forward)> onTab;

    bool keyPressed (const juce::KeyPress& key) override;
};
