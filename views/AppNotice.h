#pragma once

#include "widgets/NonFocusableTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    A notice the program around the instrument puts on the deck (the
    standalone application: its audio device missing or lost): an amber card
    with a title, a line or two of text and one button that acts on it
    ("Audio Settings..."). A plug-in in a host never sets one: the host
    tells of its own devices.

    The card keeps the area it is given and shows while its notice has a
    title; setting an empty one hides it. Nothing of the instrument waits on
    it: the deck around it stays in use.

    Thread contract: message thread only.
*/
class AppNotice : public juce::Component
{
public:
    /** What the card says, and what its button does (none: no button). */
    struct Content
    {
        juce::String title, text, buttonText;
        std::function<void()> action;

        bool operator== (const Content& other) const
        {
            return title == other.title && text == other.text && buttonText == other.buttonText;
        }
    };

    /** The card's colour: amber, apart from the green of the take notices. */
    static constexpr juce::uint32 cardColour = 0xffe3a33b;

    static constexpr int margin = 10;
    static constexpr int titleHeight = 20;
    static constexpr int buttonWidth = 150;
    static constexpr int buttonHeight = 24;

    AppNotice();

    /** Shows this notice (or hides the card for one without a title). */
    void setContent (Content newContent);
    const Content& getContent() const noexcept { return content; }
    juce::TextButton& getButton() noexcept { return button; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    Content content;
    NonFocusableTextButton button;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppNotice)
};
