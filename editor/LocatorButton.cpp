#include "LocatorButton.h"

LocatorButton::LocatorButton (Locator& l, Filmstrip strip, juce::AudioProcessorParameter* p, const juce::String& text)
    : TransportButton (text)
    , locator (l)
    , parameter (p)
{
    filmstrip = std::move (strip);
    const auto drawn = filmstrip.getDrawnFrameBounds();
    setSize (drawn.getWidth(), drawn.getHeight());
}

void LocatorButton::pressed()
{
    if (locator.isHostPlaying() && parameter != nullptr)
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (1.0f);
        gestureOpen = true;
    }
    else
    {
        locator.setPressed (true);
    }

    isDown = true;
    flashing = true;
    flashEnd = clock() + 200;
}

void LocatorButton::released()
{
    isDown = false;

    // The release undoes what the press did, whatever the host's transport
    // did in between: a parameter left on would jump the tape at every later
    // host start, a locator left pressed would keep the key lit.
    if (gestureOpen)
    {
        parameter->setValueNotifyingHost (0.0f);
        gestureOpen = false;
        parameter->endChangeGesture();
    }
    else
    {
        locator.setPressed (false);
    }
}

void LocatorButton::cancelInteraction()
{
    flashing = false;
    TransportButton::cancelInteraction();
}

bool LocatorButton::isFlashing() const
{
    return flashing && static_cast<juce::int32> (flashEnd - clock()) > 0;
}

int LocatorButton::getCurrentFrame() const
{
    if (isDown)
        return 1;

    return (isFlashing() || locator.isLit()) ? 2 : 0;
}
