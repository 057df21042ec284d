/*
 * Sets PopupLookAndFeel's menu colours: an olive background, a darker olive highlight, and one
 * dark colour for all text.
 */
#include "DelayLookAndFeel.h"

DelayLookAndFeel::DelayLookAndFeel()
{
    using namespace juce;

    setColour (PopupMenu::backgroundColourId, Colour (0xffa1bb3d));
    setColour (PopupMenu::highlightedBackgroundColourId, Colour (0xff7c902e));
    setColour (PopupMenu::textColourId, Colour (0xff212709));
    setColour (PopupMenu::headerTextColourId, Colour (0xff212709));
    setColour (PopupMenu::highlightedTextColourId, Colour (0xff212709));
}
