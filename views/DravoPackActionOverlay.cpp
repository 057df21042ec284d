/*
 * Shows a confirmation card over its parent. showConfirmation stores an action, fills in the
 * title, the message and the confirm text, and brings the overlay to the front. Confirm hides the
 * overlay and then runs the action; cancel only hides it. showVisitLink builds such a card for
 * opening a link through DesktopLauncher, and if opening fails it reuses the card to report the
 * failure with confirm disabled. The overlay starts hidden.
 */
#include "DravoPackActionOverlay.h"

#include "PackPageLayout.h"
#include "common/DesktopLauncher.h"

DravoPackActionOverlay::DravoPackActionOverlay()
{
    titleLabel.setFont (packPageFont (20.0f, true));
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    messageLabel.setFont (packPageFont (14.0f));
    messageLabel.setJustificationType (juce::Justification::topLeft);

    for (auto* label : {&titleLabel, &messageLabel})
    {
        label->setColour (juce::Label::textColourId, juce::Colours::black);
        addAndMakeVisible (*label);
    }

    for (auto* button : {&confirmButton, &cancelButton})
    {
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    // The overlay takes every click over its whole area, so nothing behind the card reacts while
    // it is shown.
    setInterceptsMouseClicks (true, true);
    setVisible (false);
}

DravoPackActionOverlay::~DravoPackActionOverlay()
{
    confirmButton.removeListener (this);
    cancelButton.removeListener (this);
}

void DravoPackActionOverlay::showConfirmation (const juce::String& title, const juce::String& message,
                                               const juce::String& confirmText, std::function<void()> action)
{
    onConfirm = std::move (action);
    titleLabel.setText (title, juce::dontSendNotification);
    messageLabel.setText (message, juce::dontSendNotification);
    confirmButton.setButtonText (confirmText);
    // An empty action leaves confirm disabled, so only cancel can dismiss the card.
    confirmButton.setEnabled (static_cast<bool> (onConfirm));
    setVisible (true);
    toFront (true);
}

void DravoPackActionOverlay::showVisitLink (const juce::URL& url)
{
    // Only a link the launcher will open is offered; "www." links open as https.
    const auto link = DesktopLauncher::toOpenableLink (url.toString (true));
    // The message shows the link the launcher would open, or a placeholder when the link is
    // rejected.
    const auto message = "This link will open in your default web browser:\n\n" + (link.isNotEmpty() ? link : juce::String ("(No valid link found)"));

    std::function<void()> action;

    // Handed to the launcher, never to a shell.
    if (link.isNotEmpty())
        action = [safe = juce::Component::SafePointer<DravoPackActionOverlay> (this), link]
        {
            if (!DesktopLauncher::openLink (link))
                if (auto* overlay = safe.getComponent())
                    overlay->showLinkFailure (link);
        };

    showConfirmation ("Visit Dravopack Link?", message, "Open", std::move (action));
}

void DravoPackActionOverlay::showLinkFailure (const juce::String& link)
{
    // Passing no action disables the "Open" button, so the card only reports the failure.
    showConfirmation ("Could Not Open Link", "No web browser could be started to open " + link, "Open", {});
}

void DravoPackActionOverlay::hide()
{
    // Clears the action and re-enables confirm, so the next card starts from the defaults.
    onConfirm = nullptr;
    confirmButton.setEnabled (true);
    setVisible (false);
}

void DravoPackActionOverlay::buttonClicked (juce::Button* button)
{
    if (button == &cancelButton)
    {
        hide();
        return;
    }

    if (button == &confirmButton)
    {
        // The action is taken out before hide() clears it; running it after hiding lets it show a
        // new card, as the link failure does.
        auto action = std::move (onConfirm);
        hide();

        if (action)
            action();
    }
}

juce::Point<int> DravoPackActionOverlay::getCardOrigin() const
{
    // Centres the card in the overlay; the origin goes negative when the overlay is smaller than
    // the card.
    return {(getWidth() - cardWidth) / 2, (getHeight() - cardHeight) / 2};
}

void DravoPackActionOverlay::paint (juce::Graphics& g)
{
    // A 10% black veil covers the whole overlay behind the card.
    g.fillAll (juce::Colours::black.withAlpha (0.1f));

    const auto origin = getCardOrigin().toFloat();
    g.setColour (juce::Colour (packAccentGreen).withAlpha (0.96f));
    g.fillRoundedRectangle (origin.x, origin.y, (float) cardWidth, (float) cardHeight, 4.0f);
    g.setColour (juce::Colours::black);
    // The half-pixel offset puts the 1 px border on pixel centres, so it draws sharply.
    g.drawRoundedRectangle (origin.x + 0.5f, origin.y + 0.5f, (float) cardWidth - 1.0f, (float) cardHeight - 1.0f, 4.0f, 1.0f);
}

void DravoPackActionOverlay::resized()
{
    const auto o = getCardOrigin();
    titleLabel.setBounds (o.x + 20, o.y + 20, 430, 32);
    messageLabel.setBounds (o.x + 20, o.y + 62, 430, 88);
    // All positions are relative to the card's origin, with cancel at the right and confirm to its
    // left.
    cancelButton.setBounds (o.x + 355, o.y + 120, 95, 30);
    confirmButton.setBounds (o.x + 220, o.y + 120, 125, 30);
}
