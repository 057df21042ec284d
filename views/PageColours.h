#pragma once

#include "DisplayLookAndFeel.h"

/** The display look of the pages with rows of text (missing samples, the
    save page): labels in the same dark ink as the buttons. */
struct PageLookAndFeel : DisplayLookAndFeel
{
    PageLookAndFeel() { setColour (juce::Label::textColourId, juce::Colour (0xcc000000)); }
};
