#pragma once

#include "RepaintCounting.h"
#include "common/PulseTimer.h"

#include "common/LevelMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A column (or two) of lit segments, green, amber and red from the bottom,
    showing a LevelMeter that the audio thread keeps up to date. With the
    default layout each segment stands for 4 dB and the twelfth segment lights
    from -16 dBFS; the compact layout has 6 segments of 10 dB.

    Thread contract: message thread; the levels are read without locking (a
    torn read only affects one painted frame). Looks at the levels every 30 ms
    while a segment is lit, every 100 ms while the meter is dark, and
    repaints only when the number of lit segments changes.
*/
class LevelMeterComponent : public juce::Component,
                            public RepaintCounting,
                            private PulseTimer
{
public:
    static constexpr int activeInterval = 30;
    static constexpr int restingInterval = 100;

    explicit LevelMeterComponent (const LevelMeter& meter);
    ~LevelMeterComponent() override { stopTimer(); }

    /** One tick: repaints when the lit segment counts changed and sets the
        timer's pace. */
    void update();
    /** The timer's current period in milliseconds. */
    int getTickInterval() const noexcept { return getTimerInterval(); }

    void updateSize();
    void setCompactLayout();

    /** How many segments a level lights (0 for silence). */
    int getLitSegments (float level) const;

    void paint (juce::Graphics& g) override;

    bool combined = true;
    int segmentCount = 15;
    int redFrom = 14;
    int amberFrom = 11;
    int channelOffset = 0;
    int segmentPitch = 7;
    int segmentWidth = 9;
    int segmentHeight = 4;
    float referenceOffset = 18.0f;
    float segmentsPerDecibel = 0.25f;

    static constexpr juce::uint32 green = 0xff64d64a, amber = 0xffffb516, red = 0xffff250f;

private:
    void timerCallback() override { update(); }
    void paintColumn (juce::Graphics& g, int lit, int x) const;

    /** The lit segment counts of the left (or combined) and right columns. */
    std::pair<int, int> readLitSegments() const;

    const LevelMeter& meter;
    std::pair<int, int> shownLit{0, 0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeterComponent)
};
