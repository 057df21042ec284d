#include "InputSwitch.h"

InputSwitch::InputSwitch (juce::Value& muteInputValue)
{
    muted.referTo (muteInputValue);
    muted.addListener (this);
    setName ("inputSwitch");
    // As the title bar's Options button does: a switch acts as it goes down.
    setTriggeredOnMouseDown (true);
    update();
}

InputSwitch::~InputSwitch() { muted.removeListener (this); }

void InputSwitch::clicked() { muted.setValue (!isMuted()); }

void InputSwitch::update()
{
    setButtonText (isMuted() ? offText : onText);
    setToggleState (!isMuted(), juce::dontSendNotification);
    setTooltip (isMuted() ? "The audio input is muted, so a recording takes silence. Use headphones, "
                            "then switch it on: a microphone near the speakers feeds back while a track is armed."
                          : "The audio input is on. Click to mute it.");
}
