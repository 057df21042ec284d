#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A component that can show the value display for the widgets below it
    (the editor's content wrapper). Reached through showValueHud,
    updateValueHud and hideValueHud.

    Thread contract: message thread only.
*/
class ValueHudHost
{
public:
    virtual ~ValueHudHost() = default;

    virtual void showValue (juce::Component& source, const juce::String& text) = 0;
    virtual void updateValue (juce::Component& source, const juce::String& text) = 0;
    virtual void hideValue (juce::Component& source) = 0;
};
