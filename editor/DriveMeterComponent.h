#pragma once

#include "common/LevelMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A round light that glows red as a track's drive stage is pushed past a
    level of 0.5, under the shine image "DriveShine.png".

    Thread contract: message thread; the levels are read without locking.
    Repaints every 30 ms.
*/
class DriveMeterComponent : public juce::Component,
                            private juce::Timer
{
public:
    explicit DriveMeterComponent (const LevelMeter& driveMeter);

    /** 0 (black) to 1 (full red) for a drive level. */
    static float getBrightness (float level) noexcept;

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override { repaint(); }

    const LevelMeter& meter;
    juce::Image shine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DriveMeterComponent)
};
