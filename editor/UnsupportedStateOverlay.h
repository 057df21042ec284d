#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The notice over the whole editor while the instance keeps a host state of
    a newer format; it takes every click so nothing beneath can be used.

    Thread contract: message thread only.
*/
class UnsupportedStateOverlay : public juce::Component
{
public:
    UnsupportedStateOverlay() { setInterceptsMouseClicks (true, true); }

    static juce::String makeMessage (int stateFormatVersion);
    void paint (juce::Graphics& g) override;

    int stateFormatVersion = 0;
};
