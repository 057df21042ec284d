#pragma once

#include "editor/PopupLookAndFeel.h"

/** The screen pages' palette on a popup look-and-feel: translucent black
    buttons and dark ink on the green screen. */
inline void applyPageColours (PopupLookAndFeel& lookAndFeel)
{
    lookAndFeel.buttonFillWhenOn = juce::Colour (0x80000000);
    lookAndFeel.buttonFillWhenDown = juce::Colour (0x40000000);
    lookAndFeel.buttonFill = juce::Colour (0x26000000);
    lookAndFeel.buttonOutline = juce::Colour (0xB2000000);
    lookAndFeel.buttonOutlineWhenDisabled = juce::Colour (0x26000000);
    lookAndFeel.setColour (juce::TextButton::textColourOnId, juce::Colour (0xCC000000));
    lookAndFeel.setColour (juce::TextButton::textColourOffId, juce::Colour (0xCC000000));
    lookAndFeel.setColour (juce::Label::textColourId, juce::Colour (0xCC000000));
}
