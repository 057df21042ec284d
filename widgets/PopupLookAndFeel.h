#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The editor's palette and fonts for framework controls: popup menus, text
    buttons, labels, text editors, progress bars, tooltips and bubbles. The
    program's own widgets only take the tooltip colours from here.

    The five optional colours drive the text-button background: a colour that
    is empty is simply not drawn.

    Thread contract: message thread only, like every look-and-feel.
*/
class PopupLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PopupLookAndFeel();

    std::optional<juce::Colour> buttonFillWhenOn{juce::Colour (0xffffffff)};
    std::optional<juce::Colour> buttonFillWhenDown;
    std::optional<juce::Colour> buttonFill;
    std::optional<juce::Colour> buttonOutline{juce::Colour (0xff000000)};
    std::optional<juce::Colour> buttonOutlineWhenDisabled;

    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isMouseOverButton, bool isButtonDown) override;
    juce::Font getPopupMenuFont() override;
    void drawLabel (juce::Graphics& g, juce::Label& label) override;
    juce::Font getSliderPopupFont (juce::Slider& slider) override;
    void drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                          const juce::String& textToShow) override;

    /** The rectangle that button backgrounds fill and outline: the bounds moved
        half a pixel in and made one pixel smaller. */
    static juce::Rectangle<float> getButtonOutlineArea (const juce::Component& button);

    /** The stripe pattern's clock; the system clock unless a test replaces it. */
    std::function<juce::uint32()> millisecondClock = []
    { return juce::Time::getMillisecondCounter(); };
};
