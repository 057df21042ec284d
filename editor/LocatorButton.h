#pragma once

#include "TransportButton.h"

#include "engine/Locator.h"

/** A key that jumps the tape to a locator (or to zero): it presses the
    locator while the host is stopped and sets the locator's host parameter
    while the host plays. It flashes for 200 ms after every press and is lit
    whenever its locator is.

    Thread contract: message thread only (the locator's state is read from the
    key's frame timer).
*/
class LocatorButton : public TransportButton
{
public:
    LocatorButton (Locator& locator, Filmstrip filmstrip, juce::AudioProcessorParameter* parameter,
                   const juce::String& tooltipText);

    int getCurrentFrame() const override;
    void cancelInteraction() override;

    bool isFlashing() const;

    std::function<juce::uint32()> clock = []
    { return juce::Time::getMillisecondCounter(); };

private:
    void pressed() override;
    void released() override;

    Locator& locator;
    juce::AudioProcessorParameter* parameter;
    bool isDown = false;
    bool flashing = false;
    juce::uint32 flashEnd = 0;
    bool gestureOpen = false;
};
