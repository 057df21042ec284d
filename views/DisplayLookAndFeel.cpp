/*
 * Sets the palette of the screen pages: translucent black button fills and outlines, dark text,
 * and green popup menus with dark green text. It draws the scroll bar as a 1 px frame around a
 * solid thumb, inset by 2 px, that ignores hover and press.
 */
#include "DisplayLookAndFeel.h"

DisplayLookAndFeel::DisplayLookAndFeel()
{
    using namespace juce;

    // The button fills differ only in alpha: darkest when on, lighter while pressed, faintest at
    // rest. A disabled outline is as faint as the resting fill.
    buttonFillWhenOn = Colour (0x80000000);
    buttonFillWhenDown = Colour (0x40000000);
    buttonFill = Colour (0x26000000);
    buttonOutline = Colour (0xb2000000);
    buttonOutlineWhenDisabled = Colour (0x26000000);

    setColour (TextButton::textColourOnId, Colour (0xcc000000));
    setColour (TextButton::textColourOffId, Colour (0xcc000000));
    setColour (PopupMenu::backgroundColourId, Colour (0xff69aa61));
    setColour (PopupMenu::highlightedBackgroundColourId, Colour (0xff589051));
    setColour (PopupMenu::textColourId, Colour (0xff193016));
    setColour (PopupMenu::headerTextColourId, Colour (0xff193016));
    setColour (PopupMenu::highlightedTextColourId, Colour (0xff193016));
}

void DisplayLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool, bool)
{
    g.setColour (juce::Colour (0xcc000000));
    g.drawRect (x, y, width, height, 1);

    // The thumb is inset 2 px from the frame on every side, along the track and across it.
    if (isScrollbarVertical)
        g.fillRect (x + 2, y + thumbStartPosition + 2, width - 4, thumbSize - 4);
    else
        g.fillRect (x + thumbStartPosition + 2, y + 2, thumbSize - 4, height - 4);
}
