#pragma once

#include "widgets/NonFocusableTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The pack overlay's confirmation panel: dims the pages and asks one
    question on a green card with a confirm and a "Cancel" button. It asks
    before a pack's web link is opened and before an old pack file goes to
    the trash. Showing a new question replaces the previous one and its
    action; the confirm button hides the panel before the action runs, so an
    action may ask the next question.

    Thread contract: message thread only.
*/
class DravoPackActionOverlay : public juce::Component,
                               private juce::Button::Listener
{
public:
    static constexpr int cardWidth = 470;
    static constexpr int cardHeight = 170;

    DravoPackActionOverlay();
    ~DravoPackActionOverlay() override;

    void showConfirmation (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                           std::function<void()> action);

    /** Asks before the link opens in the default web browser; "Open" is
        offered only for a link the launcher will open. */
    void showVisitLink (const juce::URL& url);

    /** Tells, in one line, that no browser could be started for the link. */
    void showLinkFailure (const juce::String& link);

    /** Drops the question and its action and hides the panel. */
    void hide();

    bool hasAction() const noexcept { return static_cast<bool> (onConfirm); }
    juce::String getTitle() const { return titleLabel.getText(); }
    juce::String getMessage() const { return messageLabel.getText(); }
    juce::TextButton& getConfirmButton() noexcept { return confirmButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void buttonClicked (juce::Button* button) override;
    juce::Point<int> getCardOrigin() const;

    std::function<void()> onConfirm;
    juce::Label titleLabel, messageLabel;
    NonFocusableTextButton confirmButton{"Open"}, cancelButton{"Cancel"};
};
