#pragma once

#include "TooltipOwner.h"

/** The speech bubble that widgets show as hover text or as a value bubble
    while pressed: a text box with an arrow pointing at its owner, a child of
    the content wrapper above the owner, always on top, transparent to clicks.

    Placement flags: 1 above, 2 below, 4 left, 8 right (any combination).

    Thread contract: message thread only.
*/
class Tooltip : public juce::Component,
                private juce::Timer
{
public:
    enum Placement
    {
        above = 1,
        below = 2,
        left = 4,
        right = 8
    };

    Tooltip (TooltipOwner& owner, int placement);
    ~Tooltip() override;

    /** Stores the text, places the bubble beside its owner and repaints. */
    void showText (const juce::String& text);

    /** Places the bubble so that its arrow points at `target` (in the
        parent's coordinates). */
    void setPosition (juce::Rectangle<int> target, int distance, int arrowLength);

    /** (Re)starts the life after which the bubble asks its owner to remove it. */
    void startLife (int milliseconds) { startTimer (milliseconds); }

    void paint (juce::Graphics& g) override;

    juce::Rectangle<int> getContentBounds() const noexcept { return content; }
    juce::Point<int> getArrowTip() const noexcept { return tip; }
    const juce::String& getText() const noexcept { return text; }

    static constexpr int distanceFromTarget = 15;
    static constexpr int arrowLength = 10;

private:
    void timerCallback() override;

    TooltipOwner& owner;
    juce::Rectangle<int> content;
    juce::Point<int> tip;
    int placement;
    juce::Font font{"Helvetica", 12.0f, juce::Font::plain};
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE (Tooltip)
};

/** The bubble outline with its arrow, in the look-and-feel's bubble colours. */
void drawTooltipBubble (juce::Graphics& g, juce::Point<float> tip, juce::Rectangle<float> body, juce::LookAndFeel& lookAndFeel);

/** A rounded box without an arrow, for the value display. */
void drawHudBubble (juce::Graphics& g, juce::Rectangle<float> body, juce::LookAndFeel& lookAndFeel);

/** The font of tooltips and of the value display: Helvetica 12. */
juce::Font getValueHudFont();
