#pragma once

#include "common/LevelMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A column (or two) of lit segments, green, amber and red from the bottom,
    showing a LevelMeter that the audio thread keeps up to date. With the
    default layout each segment stands for 4 dB and the twelfth segment lights
    from -16 dBFS; the compact layout has 6 segments of 10 dB.

    Thread contract: message thread; the levels are read without locking (a
    torn read only affects one painted frame). Repaints every 30 ms.
*/
class LevelMeterComponent : public juce::Component,
                            private juce::Timer
{
public:
    explicit LevelMeterComponent (const LevelMeter& meter);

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
    void timerCallback() override { repaint(); }
    void paintColumn (juce::Graphics& g, float level, int x) const;

    const LevelMeter& meter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeterComponent)
};
