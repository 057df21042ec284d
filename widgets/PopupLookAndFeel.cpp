/*
 * Sets the editor's palette for framework controls and overrides fonts and drawing for text
 * buttons, labels and progress bars. A button background picks one optional fill by its state and
 * one optional outline by whether it is enabled. Both are drawn on the half-pixel-inset outline
 * area. Button text uses the on or off text colour and is dimmed when disabled. The progress bar
 * draws a fill in proportion to progress in 0..1, and otherwise draws sliding stripes timed by
 * millisecondClock.
 */
#include "PopupLookAndFeel.h"

PopupLookAndFeel::PopupLookAndFeel()
{
    using namespace juce;

    setColour (TooltipWindow::backgroundColourId, Colour (0xffffffe0));
    setColour (TooltipWindow::textColourId, Colour (0xff0d0d0d));
    setColour (TooltipWindow::outlineColourId, Colour (0xff000000));
    setColour (BubbleComponent::backgroundColourId, Colour (0xffffffe0));
    setColour (BubbleComponent::outlineColourId, Colour (0xff000000));
    setColour (TextEditor::outlineColourId, Colour (0xff000000));
    setColour (TextEditor::textColourId, Colour (0xff000000));
    setColour (TextEditor::backgroundColourId, Colour (0x1a000000));
    setColour (TextEditor::highlightedTextColourId, Colour (0xff64a45b));
    setColour (TextEditor::highlightColourId, Colour (0x80000000));
    setColour (TextEditor::focusedOutlineColourId, Colour (0xff000000));
    setColour (CaretComponent::caretColourId, Colour (0xff000000));
    setColour (ProgressBar::foregroundColourId, Colour (0x66000000));
    setColour (ProgressBar::backgroundColourId, Colour (0x33000000));
    setColour (Label::textColourId, Colour (0xcc000000));
    setColour (Label::textWhenEditingColourId, Colour (0xcc000000));
    setColour (TextButton::textColourOnId, Colour (0xff000000));
    setColour (TextButton::textColourOffId, Colour (0xccffffff));
    setColour (PopupMenu::backgroundColourId, Colour (0xff358cab));
    setColour (PopupMenu::highlightedBackgroundColourId, Colour (0xff2c6883));
    setColour (PopupMenu::textColourId, Colour (0xff0c2028));
    setColour (PopupMenu::headerTextColourId, Colour (0xff0c2028));
    setColour (PopupMenu::highlightedTextColourId, Colour (0xff0c2028));
}

juce::Font PopupLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Height is 60% of the button's height, capped at 16: a 20-pixel button gets 12, a 30-pixel
    // one 16.
    return juce::Font ("Arial", juce::jmin (0.6f * (float) buttonHeight, 16.0f), juce::Font::plain);
}

juce::Rectangle<float> PopupLookAndFeel::getButtonOutlineArea (const juce::Component& button)
{
    const auto bounds = button.getLocalBounds().toFloat();
    // The half-pixel inset centres the 1-pixel stroke on whole pixels, and shrinking by one keeps
    // it inside the bounds, never below zero: a 40x20 button gives (0.5, 0.5, 39, 19).
    return {bounds.getX() + 0.5f, bounds.getY() + 0.5f,
            juce::jmax (0.0f, bounds.getWidth() - 1.0f), juce::jmax (0.0f, bounds.getHeight() - 1.0f)};
}

void PopupLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool isButtonDown)
{
    const auto r = getButtonOutlineArea (button);

    // Toggled on takes precedence over pressed; hover never changes the fill here.
    const auto& fill = button.getToggleState() ? buttonFillWhenOn
                       : isButtonDown          ? buttonFillWhenDown
                                               : buttonFill;
    if (fill.has_value())
    {
        g.setColour (*fill);
        g.fillRect (r);
    }

    const auto& outline = button.isEnabled() ? buttonOutline : buttonOutlineWhenDisabled;

    if (outline.has_value())
    {
        g.setColour (*outline);
        g.drawRect (r, 1.0f);
    }
}

void PopupLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool isButtonDown)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));

    // Pressed or toggled takes the on colour; a disabled button keeps 42% of that colour's alpha.
    auto colour = button.findColour (isButtonDown || button.getToggleState() ? juce::TextButton::textColourOnId
                                                                             : juce::TextButton::textColourOffId);
    if (!button.isEnabled())
        colour = colour.withMultipliedAlpha (0.42f);

    g.setColour (colour);
    g.drawFittedText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(), juce::Justification::centred, 1);
}

juce::Font PopupLookAndFeel::getPopupMenuFont()
{
    return juce::Font ("Arial", 15.0f, juce::Font::plain);
}

void PopupLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // Draws nothing while the label is being edited, leaving only its text editor visible.
    if (label.isBeingEdited())
        return;

    g.setFont (getLabelFont (label));
    g.setColour (label.findColour (juce::Label::textColourId));
    g.drawFittedText (label.getText(), label.getLocalBounds(), label.getJustificationType(), 1);
}

juce::Font PopupLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    return juce::Font ("Helvetica", 13.0f, juce::Font::plain);
}

void PopupLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                                        const juce::String&)
{
    const auto background = bar.findColour (juce::ProgressBar::backgroundColourId);
    const auto foreground = bar.findColour (juce::ProgressBar::foregroundColourId);

    g.setColour (background);
    g.fillRect (bar.getLocalBounds());

    // Any progress outside 0..1, such as -1, falls through to the indeterminate stripes.
    if (progress >= 0.0 && progress <= 1.0)
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (bar.getLocalBounds());
        g.setColour (foreground);
        g.fillRect (0.0f, 0.0f, (float) (progress * width), (float) height);
        return;
    }

    // Indeterminate: parallelogram stripes sliding one stripe width every
    // 15 * stripe width milliseconds.
    const int stripe = juce::jmax (1, 2 * height);
    // The stripe is twice the height, at least 1. With height 10 the stripe is 20: a clock of 3150
    // gives 210 % 20 = 10, so the stripes shift left by 10.
    const int offset = (int) ((millisecondClock() / 15) % (juce::uint32) stripe);
    const auto h = (float) height, half = (float) stripe * 0.5f;

    juce::Path stripes;

    // Each parallelogram's top runs from x to x + half and its bottom from x - half to x. Starting
    // at -offset and running past width + stripe covers the whole bar as it slides.
    for (float x = (float) -offset; x < (float) (width + stripe); x += (float) stripe)
    {
        stripes.startNewSubPath (x, 0.0f);
        stripes.lineTo (x + half, 0.0f);
        stripes.lineTo (x, h);
        stripes.lineTo (x - half, h);
        stripes.closeSubPath();
    }

    // A bar with no area returns here, so no empty image is created.
    if (width <= 0 || height <= 0)
        return;

    // A solid foreground image used as a tiled fill at 0.85 opacity paints the stripes in the
    // foreground colour at that opacity.
    juce::Image pattern (juce::Image::ARGB, width, height, true);
    juce::Graphics (pattern).fillAll (foreground);

    g.setTiledImageFill (pattern, 0, 0, 0.85f);
    g.fillPath (stripes);
}
