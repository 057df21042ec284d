#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Base of the main area's screen pages: draws the screen background
    "DravoVisionBG.png" at half its size and takes clicks only above the
    deck (y < 405), so the transport and tape controls stay usable below.

    Thread contract: message thread only.
*/
class OverlayPage : public juce::Component
{
public:
    static constexpr int hitHeight = 405;

    explicit OverlayPage (const juce::String& name);

    void paint (juce::Graphics& g) override;
    bool hitTest (int x, int y) override;

private:
    juce::Image background;
};
