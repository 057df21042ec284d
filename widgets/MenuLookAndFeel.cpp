/*
 * Gives menus and text buttons the menu bar's colours on top of PopupLookAndFeel, and replaces its
 * button background with a single fixed colour that outlines every button, fills it when pressed
 * or toggled on, and tints it on hover.
 */
#include "MenuLookAndFeel.h"

MenuLookAndFeel::MenuLookAndFeel()
{
    using namespace juce;

    setColour (PopupMenu::backgroundColourId, Colour (0xff222222));
    setColour (PopupMenu::highlightedBackgroundColourId, Colour (0xff111111));
    setColour (PopupMenu::textColourId, Colour (0xffb7b7b7));
    setColour (PopupMenu::headerTextColourId, Colour (0xffb7b7b7));
    setColour (PopupMenu::highlightedTextColourId, Colour (0xffdcdcdc));
    setColour (TextButton::textColourOnId, Colour (0xff000000));
    setColour (TextButton::textColourOffId, Colour (0xffcccccc));
}

void MenuLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                            bool isMouseOverButton, bool isButtonDown)
{
    const auto r = getButtonOutlineArea (button);
    auto colour = juce::Colour (0xffcccccc);

    // A disabled button's outline and fills all use half the alpha.
    if (!button.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);

    g.setColour (colour);
    g.drawRect (r, 1.0f);

    // Pressed or toggled on takes precedence over hover, and fills solid in the outline's own
    // colour.
    if (isButtonDown || button.getToggleState())
    {
        g.fillRect (r);
    }
    else if (isMouseOverButton)
    {
        g.setColour (colour.withMultipliedAlpha (0.25f));
        g.fillRect (r);
    }
}
