#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The standalone window's title-bar switch for the device's input: the
    holder's mute value, shown as what it means for recording, with a
    tooltip that says why it starts off.

    Tooltips shows the switch's tooltip (and no other: the instrument's
    widgets show bubbles of their own), as a window on the desktop so that
    it may reach below the title bar.

    Thread contract: message thread only.
*/
class InputSwitch : public juce::TextButton, private juce::Value::Listener
{
public:
    explicit InputSwitch (juce::Value& muteInputValue);
    ~InputSwitch() override;

    static constexpr const char* offText = "Input off: click to record (use headphones)";
    static constexpr const char* onText = "Input on: use headphones, or speakers feed back";

    /** The tooltip window of the switch alone. */
    class Tooltips : public juce::TooltipWindow
    {
    public:
        explicit Tooltips (InputSwitch& switchToShow)
            : juce::TooltipWindow (nullptr, 500)
            , shown (switchToShow)
        {
        }

        juce::String getTipFor (juce::Component& component) override
        {
            return &component == &shown ? juce::TooltipWindow::getTipFor (component) : juce::String();
        }

    private:
        InputSwitch& shown;
    };

private:
    void clicked() override;
    void valueChanged (juce::Value&) override { update(); }
    bool isMuted() const { return (bool) muted.getValue(); }
    void update();

    juce::Value muted;
};
