#pragma once

#include "DisplayLookAndFeel.h"

/** Base of the main area's screen pages that draw on the screen background
    "DravoVisionBG.png" (at half its size): each owns its DisplayLookAndFeel,
    which all its children inherit, and takes clicks only above the deck's
    controls (OverlayHitTest).

    Thread contract: message thread only.
*/
class OverlayPage : public juce::Component
{
public:
    static constexpr int hitHeight = OverlayHitTest::limit;

    explicit OverlayPage (const juce::String& name);
    ~OverlayPage() override;

    void paint (juce::Graphics& g) override;
    bool hitTest (int x, int y) override { return OverlayHitTest::contains (x, y); }

    DisplayLookAndFeel& getDisplayLookAndFeel() noexcept { return displayLookAndFeel; }

private:
    DisplayLookAndFeel displayLookAndFeel;
    juce::Image background;
};
