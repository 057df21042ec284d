/*
 * Lets one owner at a time change a parameter. The host gesture opens on the first acquire and
 * closes on the owner's last release. Priority decides takeovers.
 */
#include "ParameterInteractionController.h"

ParameterInteractionController::ParameterInteractionController (juce::AudioProcessorParameter& p)
    : parameter (p)
{
}

bool ParameterInteractionController::acquire (const void* owner, int priority)
{
    if (currentOwner == nullptr)
    {
        parameter.beginChangeGesture();
        currentOwner = owner;
        ownerPriority = priority;
        count = 1;
        return true;
    }

    if (currentOwner == owner)
    {
        ++count;
        return true;
    }

    // Only a strong owner can take over a weak one. Its count restarts at 1, so the displaced
    // owner's later releases are ignored.
    if (ownerPriority == weak && priority == strong)
    {
        parameter.endChangeGesture();
        currentOwner = owner;
        ownerPriority = strong;
        count = 1;
        parameter.beginChangeGesture();
        return true;
    }

    return false;
}

void ParameterInteractionController::release (const void* owner)
{
    // Releases from anyone but the current owner do nothing.
    if (owner == nullptr || owner != currentOwner)
        return;

    if (--count <= 0)
    {
        currentOwner = nullptr;
        ownerPriority.reset();
        count = 0;
        parameter.endChangeGesture();
    }
}
