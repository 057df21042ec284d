#pragma once

#include "widgets/NonFocusableTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The small grey card the learn overlay opens beside a clicked control: the
    control's name, what is captured or stored, a meter of the captured
    controller's value, and Assign, Cancel, Clear and a close cross. The
    buttons fire on mouse down and never take the keyboard focus.

    Thread contract: message thread only.
*/
class MidiLearnPopup : public juce::Component,
                       private juce::Button::Listener
{
public:
    static constexpr int width = 190;
    static constexpr int height = 92;

    /** Text buttons: a thin black frame, a faint fill when pressed or hovered. */
    class ButtonLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        ButtonLookAndFeel();
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
        juce::Font getTextButtonFont (juce::TextButton&, int) override;
    };

    /** The close button: the same frame, drawn black, and a cross instead of text. */
    class PopupCloseButtonLookAndFeel : public ButtonLookAndFeel
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    };

    MidiLearnPopup();
    ~MidiLearnPopup() override;

    std::function<void()> onClose, onAssign, onCancel, onClear;

    /** Takes what the popup shows and enables Assign and Clear to match. */
    void setContent (const juce::String& targetID, const juce::String& targetName, const juce::String& statusText,
                     bool hasMapping, bool canAssign, float capturedValue);

    const juce::String& getTargetID() const noexcept { return targetID; }
    const juce::String& getTargetName() const noexcept { return targetName; }
    const juce::String& getStatusText() const noexcept { return statusText; }
    float getCapturedValue() const noexcept { return capturedValue; }

    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::TextButton& getAssignButton() noexcept { return assignButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }

    /** The card's shadow, which the overlay draws beneath it. */
    static juce::DropShadow getShadow();

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void buttonClicked (juce::Button* button) override;

    juce::String targetID, targetName, statusText;
    bool hasMapping = false;
    bool canAssign = false;
    float capturedValue = 0.0f;

    ButtonLookAndFeel buttonLookAndFeel;
    PopupCloseButtonLookAndFeel closeButtonLookAndFeel;
    NonFocusableTextButton closeButton, assignButton{"Assign"}, cancelButton{"Cancel"}, clearButton{"Clear"};
};
