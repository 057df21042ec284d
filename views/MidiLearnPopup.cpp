/*
 * Draws the learn popup card: the target name, a status line, a meter of the captured value and
 * four buttons. Each button's press calls the matching std::function, and callbacks that are not
 * set are ignored. The text buttons share one look-and-feel. The close button has its own
 * look-and-feel that draws a cross instead of text. setContent stores the text and flags, enables
 * the assign and clear buttons to match, and clamps the value. All buttons fire on mouse-down and
 * never take keyboard focus.
 */
#include "MidiLearnPopup.h"

namespace
{
    const juce::Colour cardColour (0xFFB0B0B0);
    const juce::Colour inkColour (0xFF000000);
    const juce::Colour meterTrackColour (0x1F000000);
    const juce::Colour meterColour (0xFF0069BE);
    const juce::Colour pressedFill (0x24000000);
    const juce::Colour hoverFill (0x12000000);
    const juce::Colour enabledOutline (0xA6000000);
    const juce::Colour disabledOutline (0x40000000);

    juce::Rectangle<float> outlineArea (const juce::Component& c)
    {
        // Insetting by half a pixel puts a 1 px outline on whole pixels. jmax keeps a zero-sized
        // button from giving a negative size.
        return {0.5f, 0.5f, (float) juce::jmax (0, c.getWidth() - 1), (float) juce::jmax (0, c.getHeight() - 1)};
    }

    void drawFrame (juce::Graphics& g, juce::Rectangle<float> area, std::optional<juce::Colour> fill, juce::Colour outline)
    {
        // When not pressed or hovered, only the outline is drawn.
        if (fill)
        {
            g.setColour (*fill);
            g.fillRoundedRectangle (area, 1.5f);
        }

        g.setColour (outline);
        g.drawRoundedRectangle (area, 1.5f, 1.0f);
    }
} // namespace

//==============================================================================
MidiLearnPopup::ButtonLookAndFeel::ButtonLookAndFeel()
{
    setColour (juce::TextButton::textColourOffId, inkColour);
    setColour (juce::TextButton::textColourOnId, inkColour);
}

void MidiLearnPopup::ButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                              bool highlighted, bool down)
{
    const bool enabled = button.isEnabled();
    std::optional<juce::Colour> fill;

    if (down)
        fill = pressedFill;
    else if (highlighted && enabled)
        fill = hoverFill;

    drawFrame (g, outlineArea (button), fill, enabled ? enabledOutline : disabledOutline);
}

juce::Font MidiLearnPopup::ButtonLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return juce::Font ("Arial", 11.0f, juce::Font::bold);
}

void MidiLearnPopup::PopupCloseButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                        const juce::Colour&, bool highlighted, bool down)
{
    std::optional<juce::Colour> fill;

    if (down)
        fill = pressedFill;
    else if (highlighted)
        fill = hoverFill;

    drawFrame (g, outlineArea (button), fill, inkColour);
}

void MidiLearnPopup::PopupCloseButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto area = outlineArea (button).reduced (3.0f);
    g.setColour (inkColour);
    g.drawLine ({area.getTopLeft(), area.getBottomRight()}, 1.5f);
    g.drawLine ({area.getBottomLeft(), area.getTopRight()}, 1.5f);
}

//==============================================================================
MidiLearnPopup::MidiLearnPopup()
{
    setName ("MidiLearnPopup");
    // The popup's look-and-feel passes down to the text buttons, and the close button overrides it
    // with its own.
    setLookAndFeel (&buttonLookAndFeel);
    closeButton.setName ("close");
    closeButton.setLookAndFeel (&closeButtonLookAndFeel);

    for (auto* button : {&closeButton, &assignButton, &cancelButton, &clearButton})
    {
        button->setMouseClickGrabsKeyboardFocus (false);
        button->setTriggeredOnMouseDown (true);
        button->addListener (this);
        addAndMakeVisible (button);
    }

    setSize (width, height);
}

MidiLearnPopup::~MidiLearnPopup()
{
    // Resetting first means no component still points at the look-and-feel members when they are
    // destroyed.
    closeButton.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void MidiLearnPopup::setContent (const juce::String& id, const juce::String& name, const juce::String& status,
                                 bool mapped, bool assignable, float value)
{
    targetID = id;
    targetName = name;
    statusText = status;
    hasMapping = mapped;
    canAssign = assignable;
    // Clamping keeps the meter bar inside its track.
    capturedValue = juce::jlimit (0.0f, 1.0f, value);
    assignButton.setEnabled (canAssign);
    clearButton.setEnabled (hasMapping);
    repaint();
    // resized lays the buttons out again after the content changes.
    resized();
}

juce::DropShadow MidiLearnPopup::getShadow()
{
    return juce::DropShadow (juce::Colour (0x66000000), 7, {0, 3});
}

void MidiLearnPopup::paint (juce::Graphics& g)
{
    g.setColour (cardColour);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);

    g.setColour (inkColour);
    g.setFont (juce::Font ("Arial", 12.0f, juce::Font::bold));
    // The width leaves room for the close button at the top right.
    g.drawText (targetName, 8, 6, getWidth() - 30, 16, juce::Justification::centredLeft, true);
    g.setFont (juce::Font ("Arial", 10.0f, juce::Font::plain));
    g.drawText (statusText, 8, 34, getWidth() - 16, 16, juce::Justification::topLeft, true);

    const juce::Rectangle<float> track (8.0f, 52.0f, (float) getWidth() - 16.0f, 4.0f);
    g.setColour (meterTrackColour);
    g.fillRoundedRectangle (track, 2.0f);

    // A value of 0 draws no bar. A value of 0.5 fills half the track.
    if (capturedValue > 0.0f)
    {
        g.setColour (meterColour);
        g.fillRoundedRectangle (track.withWidth (track.getWidth() * capturedValue), 2.0f);
    }
}

void MidiLearnPopup::resized()
{
    // After a 6 px inset, the close button takes the top-right 15×15 square and a 20 px button row
    // sits 2 px above the bottom.
    auto area = getLocalBounds().reduced (6);
    closeButton.setBounds (area.removeFromTop (15).removeFromRight (15));
    area.removeFromBottom (2);
    auto row = area.removeFromBottom (20);

    // Each width is capped at what is left of the row, so on a narrow popup the later buttons
    // shrink to zero instead of overflowing.
    const auto take = [&row] (int w)
    { return row.removeFromLeft (juce::jmin (w, row.getWidth())); };

    assignButton.setBounds (take (56));
    take (6);
    cancelButton.setBounds (take (58));
    take (6);
    clearButton.setBounds (take (50));
}

void MidiLearnPopup::buttonClicked (juce::Button* button)
{
    // Any button that is not close, assign or cancel maps to onClear.
    const auto& callback = button == &closeButton    ? onClose
                           : button == &assignButton ? onAssign
                           : button == &cancelButton ? onCancel
                                                     : onClear;
    if (callback)
        callback();
}
