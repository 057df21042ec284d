/*
 * Saves and restores the on or off state of ten transport, locator and record-arm parameters in
 * the host's state tree. writeTo records only those that are on, while restoreFrom sets each one
 * from the node and marks its own thread so parameter callbacks can tell a restore apart from a
 * user change.
 */
#include "HostSwitches.h"

#include "VornakiteAudioProcessor.h"
#include "common/Identifiers.h"

HostSwitches::HostSwitches (VornakiteAudioProcessor& owner)
    : processor (owner)
{
}

std::array<juce::RangedAudioParameter*, 10> HostSwitches::getSwitches() const noexcept
{
    const auto& p = processor;
    return {p.getReturnToZeroParameter(), p.getFastForwardParameter(), p.getRewindParameter(),
            p.getGoToLocatorParameter (0), p.getGoToLocatorParameter (1), p.getGoToLocatorParameter (2),
            p.getRecordEnableParameter (1), p.getRecordEnableParameter (2), p.getRecordEnableParameter (3), p.getRecordEnableParameter (4)};
}

void HostSwitches::writeTo (juce::ValueTree& state) const
{
    juce::ValueTree switches (IDs::HostSwitches);

    // A parameter counts as on above 0.5; off and null ones are left out.
    for (const auto* p : getSwitches())
        if (p != nullptr && p->getValue() > 0.5f)
            switches.setProperty (p->getParameterID(), 1, nullptr);

    if (switches.getNumProperties() > 0)
        state.appendChild (switches, nullptr);
}

void HostSwitches::restoreFrom (const juce::ValueTree& state)
{
    const auto switches = state.getChildWithName (IDs::HostSwitches);
    const auto restore = [&switches] (juce::RangedAudioParameter* p)
    {
        if (p == nullptr)
            return;

        // A missing node or property reads as false, so that switch is set off.
        const auto value = (bool) switches.getProperty (p->getParameterID(), false) ? 1.0f : 0.0f;

        // Only switches whose value changes are sent to the host.
        if (p->getValue() != value)
            p->setValueNotifyingHost (value);
    };

    // Setting this before the loop and clearing it after makes isRestoringOnThisThread true only
    // during these calls.
    restoreThread.store (juce::Thread::getCurrentThreadId());

    for (auto* p : getSwitches())
        restore (p);
    restoreThread.store (nullptr);
}
