#pragma once

#include "PopupLookAndFeel.h"

/** The menu bar's darker variant: dark-grey menus with light text and
    light-grey outlined text buttons.

    Thread contract: message thread only.
*/
class MenuLookAndFeel : public PopupLookAndFeel
{
public:
    MenuLookAndFeel();

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
};
