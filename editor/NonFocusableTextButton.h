#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The text button of the menu bar and the dialogs: a click never takes the
    keyboard focus from the editor's key handling.

    Thread contract: message thread only.
*/
class NonFocusableTextButton : public juce::TextButton
{
public:
    explicit NonFocusableTextButton (const juce::String& buttonText = {})
        : juce::TextButton (buttonText)
    {
        setWantsKeyboardFocus (false);
    }
};
