#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The layer that shows a control's value next to it while it is moved.
    Takes no clicks.

    Thread contract: message thread only.
*/
class ValueHudOverlay : public juce::Component
{
public:
    ValueHudOverlay()
    {
        setName ("ValueHudOverlay");
        setInterceptsMouseClicks (false, false);
    }

    void showValue (juce::Component& source, const juce::String& text)
    {
        shownSource = &source;
        shownText = text;
    }
    void hideValue (juce::Component& source)
    {
        if (shownSource == &source)
            shownSource = nullptr;
    }
    juce::String getShownText() const { return shownSource != nullptr ? shownText : juce::String(); }

private:
    juce::Component* shownSource = nullptr;
    juce::String shownText;
};
