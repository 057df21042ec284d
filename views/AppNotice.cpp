/*
 * Draws an amber rounded card with a bold title, wrapped body text and an optional button in its
 * top-right corner. setContent replaces what the card shows, decides whether the card and the
 * button are visible, then lays out and repaints.
 */
#include "AppNotice.h"

#include "PackPageLayout.h"

AppNotice::AppNotice()
{
    setName ("appNotice");
    button.setName ("appNoticeButton");
    button.onClick = [this]
    {
        // The action may set another notice: it acts on a copy.
        if (auto action = content.action)
            action();
    };
    addChildComponent (button);
    setVisible (false);
}

void AppNotice::setContent (Content newContent)
{
    content = std::move (newContent);
    button.setButtonText (content.buttonText);
    // A label without an action, or an action without a label, gives no button.
    button.setVisible (content.buttonText.isNotEmpty() && content.action != nullptr);
    setVisible (content.title.isNotEmpty());

    // Brought to the front without taking keyboard focus.
    if (isVisible())
        toFront (false);

    resized();
    repaint();
}

void AppNotice::paint (juce::Graphics& g)
{
    const auto card = getLocalBounds().toFloat();
    g.setColour (juce::Colour (cardColour));
    g.fillRoundedRectangle (card, 4.0f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (card.reduced (0.5f), 4.0f, 1.0f);

    // The title stops short of the button. The body text below it uses the full width, up to four
    // lines, and is never squeezed horizontally.
    const auto textRight = button.isVisible() ? button.getX() - margin : getWidth() - margin;
    g.setFont (packPageFont (15.0f, true));
    g.drawText (content.title, margin, margin, textRight - margin, titleHeight, juce::Justification::centredLeft, true);

    g.setFont (packPageFont (12.0f));
    g.drawFittedText (content.text, margin, margin + titleHeight, getWidth() - 2 * margin,
                      getHeight() - 2 * margin - titleHeight, juce::Justification::topLeft, 4, 1.0f);
}

void AppNotice::resized()
{
    // The button sits in the top-right corner, 2 px above the margin so it lines up with the title
    // row.
    button.setBounds (getWidth() - margin - buttonWidth, margin - 2, buttonWidth, buttonHeight);
}
