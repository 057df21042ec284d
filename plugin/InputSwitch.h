#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    The standalone window's title-bar switch for the device's input: the
    holder's mute value, shown as what it means for recording, with a
    tooltip that says why it starts off.

    The tooltip is a bubble of the switch's own, shown once the pointer
    rests on it and gone as it leaves or clicks: the framework's tooltip
    window would ask the display where the pointer is several times a
    second, and each such question takes the display's waiting events
    (a click, a close) off its connection, where the framework leaves
    them until the next event comes.

    Thread contract: message thread only.
*/
class InputSwitch : public juce::TextButton,
                    private juce::Value::Listener,
                    private juce::Timer
{
public:
    explicit InputSwitch (juce::Value& muteInputValue);
    ~InputSwitch() override;

    static constexpr const char* offText = "Input off: click to record (use headphones)";
    static constexpr const char* onText = "Input on: use headphones, or speakers feed back";

    /** How long the pointer rests on the switch before its tooltip shows. */
    static constexpr int tooltipDelayMs = 600;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    struct Bubble;

    void clicked() override;
    void valueChanged (juce::Value&) override { update(); }
    void timerCallback() override;
    bool isMuted() const { return (bool) muted.getValue(); }
    void update();
    void hideBubble();

    juce::Value muted;
    std::unique_ptr<juce::Component> bubble;
};
