#pragma once

#include "RepaintCounting.h"
#include "common/PulseTimer.h"

#include "common/LevelMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A round light that glows red as a track's drive stage is pushed past a
    level of 0.5, under the shine image "DriveShine.png".

    Thread contract: message thread; the levels are read without locking.
    Looks at the level every 30 ms while the light glows, every 100 ms while
    it is dark, and repaints only when the drawn brightness changes.
*/
class DriveMeterComponent : public juce::Component,
                            public RepaintCounting,
                            private PulseTimer
{
public:
    static constexpr int activeInterval = 30;
    static constexpr int restingInterval = 100;

    explicit DriveMeterComponent (const LevelMeter& driveMeter);
    ~DriveMeterComponent() override { stopTimer(); }

    /** One tick: repaints when the brightness changed and sets the timer's pace. */
    void update();
    /** The timer's current period in milliseconds. */
    int getTickInterval() const noexcept { return getTimerInterval(); }

    /** 0 (black) to 1 (full red) for a drive level. */
    static float getBrightness (float level) noexcept;

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override { update(); }

    /** The brightness as the light draws it (one of 256 steps). */
    int readBrightnessStep() const;

    const LevelMeter& meter;
    juce::Image shine;
    int shownStep = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DriveMeterComponent)
};
