/*
 * Paints one averaged column or separate left and right columns of coloured segments from a
 * LevelMeter's RMS values. A 30 ms timer repaints it. getLitSegments maps a level's decibels
 * linearly onto a segment count. The layout fields are public and set the component's size through
 * updateSize(). setCompactLayout switches them all at once.
 */
#include "LevelMeterComponent.h"

#include <cmath>

LevelMeterComponent::LevelMeterComponent (const LevelMeter& levelMeter)
    : meter (levelMeter)
{
    setInterceptsMouseClicks (false, false);
    updateSize();
    startTimer (30);
}

void LevelMeterComponent::updateSize()
{
    // Default height: 14 * 7 + 4 = 102 px; two columns add channelOffset to the width.
    setSize (segmentWidth + (combined ? 0 : channelOffset), (segmentCount - 1) * segmentPitch + segmentHeight);
}

void LevelMeterComponent::setCompactLayout()
{
    combined = true;
    segmentCount = 6;
    redFrom = 5;
    amberFrom = 4;
    segmentPitch = 7;
    segmentWidth = 8;
    segmentHeight = 4;
    referenceOffset = 12.0f;
    segmentsPerDecibel = 0.1f;
    updateSize();
}

int LevelMeterComponent::getLitSegments (float level) const
{
    // Written as a negation so zero, negative levels and NaN all light nothing.
    if (!(level > 0.0f))
        return 0;

    const double decibels = 20.0 * std::log10 ((double) level);
    // Default layout: 0 dB gives 18 * 0.25 + 11 = 15.5, which rounds to 16 and is capped at 15;
    // -16 dBFS gives 11.5, which rounds to 12.
    const double lit = (decibels + referenceOffset) * segmentsPerDecibel + amberFrom;

    if (lit <= 0.0)
        return 0;

    // The 1e6 cap keeps the value within what lround can represent.
    return (int) juce::jmin ((long) segmentCount, std::lround (juce::jmin (lit, 1.0e6)));
}

void LevelMeterComponent::paintColumn (juce::Graphics& g, float level, int x) const
{
    const int lit = getLitSegments (level);

    for (int i = 0; i < lit; ++i)
    {
        // Segment i is red from redFrom, amber from amberFrom, otherwise green.
        g.setColour (juce::Colour (i >= redFrom ? red : i >= amberFrom ? amber
                                                                       : green));
        g.fillRect (x, getHeight() - segmentHeight - i * segmentPitch, segmentWidth, segmentHeight);
    }
}

void LevelMeterComponent::paint (juce::Graphics& g)
{
    if (combined)
    {
        // The combined column shows the mean of the two channels' RMS values.
        paintColumn (g, (meter.rmsLeft + meter.rmsRight) * 0.5f, 0);
    }
    else
    {
        paintColumn (g, meter.rmsLeft, 0);
        paintColumn (g, meter.rmsRight, channelOffset);
    }
}
