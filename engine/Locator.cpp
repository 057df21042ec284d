/*
 * Each setter swaps in its flag and stops when nothing changed, so a repeated call notifies no
 * one; otherwise it may ask for a jump and then always announces the state change.
 */
#include "Locator.h"

void Locator::setPressed (bool isDown) noexcept
{
    if (pressed.exchange (isDown) == isDown)
        return;

    if (isDown)
        notifyTriggered();

    notifyStateChanged();
}

void Locator::setParameterState (bool on) noexcept
{
    if (parameterOn.exchange (on) == on)
        return;

    if (on && hostPlaying.load())
        notifyTriggered();

    notifyStateChanged();
}

void Locator::restoreParameterState (bool on) noexcept
{
    if (parameterOn.exchange (on) != on)
        notifyStateChanged();
}

void Locator::setHostPlaying (bool playing) noexcept
{
    if (hostPlaying.exchange (playing) == playing)
        return;

    if (playing && parameterOn.load())
        notifyTriggered();

    notifyStateChanged();
}

void Locator::notifyTriggered() noexcept
{
    // The position is read once, so every listener gets the same value even if it moves meanwhile.
    const float p = getPosition();
    listeners.call ([p] (Listener& l)
                    { l.locatorTriggered (p); });
}

void Locator::notifyStateChanged() noexcept
{
    listeners.call ([] (Listener& l)
                    { l.locatorStateChanged(); });
}
