#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A text button that never takes the keyboard focus, so clicking it leaves
    the editor's key handling where it was.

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
