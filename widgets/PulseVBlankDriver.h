#pragma once

#include "common/PulseTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Runs the shared PulseClock from the vertical blank of the window a
    component is on, so that the widgets' timers fire in the frame's own
    message rather than in messages of their own; while the vblanks come, the
    clock's own timer only watches (see PulseClock). Nothing is needed when
    the window goes: the vblanks stop and the clock takes its own pace back.

    Thread contract: message thread only.
*/
class PulseVBlankDriver
{
public:
    /** The component must outlive the driver. */
    explicit PulseVBlankDriver (juce::Component& component)
        : attachment (&component, [this]
                      { clock.advanceFromVBlank(); })
    {
    }

    PulseClock& getClock() noexcept { return clock; }

private:
    PulseClock& clock = PulseClock::getInstance();
    juce::VBlankAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE (PulseVBlankDriver)
};
