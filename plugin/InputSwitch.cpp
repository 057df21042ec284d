#include "InputSwitch.h"

/** The tooltip's bubble: a window of its own on the desktop (so that it may
    reach below the title bar), drawn as the look and feel draws tooltips,
    taking no clicks or keys. */
struct InputSwitch::Bubble : juce::Component
{
    explicit Bubble (const juce::String& tip)
        : text (tip)
    {
        setName ("inputSwitchTooltip");
        setInterceptsMouseClicks (false, false);
    }

    void paint (juce::Graphics& g) override { getLookAndFeel().drawTooltip (g, text, getWidth(), getHeight()); }

    juce::String text;
};

InputSwitch::InputSwitch (juce::Value& muteInputValue)
{
    muted.referTo (muteInputValue);
    muted.addListener (this);
    setName ("inputSwitch");
    // As the title bar's Options button does: a switch acts as it goes down.
    setTriggeredOnMouseDown (true);
    update();
}

InputSwitch::~InputSwitch()
{
    stopTimer();
    hideBubble();
    muted.removeListener (this);
}

void InputSwitch::clicked() { muted.setValue (!isMuted()); }

void InputSwitch::update()
{
    setButtonText (isMuted() ? offText : onText);
    setToggleState (!isMuted(), juce::dontSendNotification);
    setTooltip (isMuted() ? "The audio input is muted, so a recording takes silence. Use headphones, "
                            "then switch it on: a microphone near the speakers feeds back while a track is armed."
                          : "The audio input is on. Click to mute it.");

    if (bubble != nullptr)
        hideBubble();
}

void InputSwitch::mouseEnter (const juce::MouseEvent& e)
{
    juce::TextButton::mouseEnter (e);
    startTimer (tooltipDelayMs);
}

void InputSwitch::mouseExit (const juce::MouseEvent& e)
{
    stopTimer();
    hideBubble();
    juce::TextButton::mouseExit (e);
}

void InputSwitch::mouseDown (const juce::MouseEvent& e)
{
    stopTimer();
    hideBubble();
    juce::TextButton::mouseDown (e);
}

void InputSwitch::timerCallback()
{
    stopTimer();

    if (!isMouseOver() || getTooltip().isEmpty() || getPeer() == nullptr)
        return;

    auto shown = std::make_unique<Bubble> (getTooltip());
    const auto below = getScreenBounds().getBottomLeft() + juce::Point<int> (12, 4);
    const auto screen = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (below)->userArea;
    shown->setBounds (getLookAndFeel().getTooltipBounds (shown->text, below, screen));
    shown->addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses | juce::ComponentPeer::windowIgnoresMouseClicks);
    shown->setVisible (true);
    bubble = std::move (shown);
}

void InputSwitch::hideBubble() { bubble = nullptr; }
