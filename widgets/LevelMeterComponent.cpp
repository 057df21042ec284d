/*
 * Shows a LevelMeter's RMS levels as columns of coloured segments. A timer polls the meter, faster
 * while any segment is lit, and repaints only when the lit counts change. The compact layout
 * merges both channels into one short column.
 */
#include "LevelMeterComponent.h"

#include <cmath>

LevelMeterComponent::LevelMeterComponent (const LevelMeter& levelMeter)
    : meter (levelMeter)
{
    // The meter takes no clicks, for itself or its children.
    setInterceptsMouseClicks (false, false);
    updateSize();
    startTimer (restingInterval);
}

std::pair<int, int> LevelMeterComponent::readLitSegments() const
{
    // Combined mode averages both channels; the second count is then 0.
    if (combined)
        return {getLitSegments ((meter.rmsLeft + meter.rmsRight) * 0.5f), 0};

    return {getLitSegments (meter.rmsLeft), getLitSegments (meter.rmsRight)};
}

void LevelMeterComponent::update()
{
    const auto lit = readLitSegments();

    if (lit != shownLit)
    {
        shownLit = lit;
        countRepaint();
        repaint();
    }

    const int interval = lit.first > 0 || lit.second > 0 ? activeInterval : restingInterval;

    // The timer is restarted only on a change, since starting it again resets its countdown.
    if (getTimerInterval() != interval)
        startTimer (interval);
}

void LevelMeterComponent::updateSize()
{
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
    // Zero, negative and NaN levels all light nothing.
    if (!(level > 0.0f))
        return 0;

    const double decibels = 20.0 * std::log10 ((double) level);
    // Compact layout: level 1.0 is 0 dB, giving (0+12)*0.1+4 = 5.2, so 5 segments; -52 dB gives 0.
    const double lit = (decibels + referenceOffset) * segmentsPerDecibel + amberFrom;

    if (lit <= 0.0)
        return 0;

    // Capping at 1e6 keeps lround within range before the clamp to segmentCount.
    return (int) juce::jmin ((long) segmentCount, std::lround (juce::jmin (lit, 1.0e6)));
}

void LevelMeterComponent::paintColumn (juce::Graphics& g, int lit, int x) const
{
    for (int i = 0; i < lit; ++i)
    {
        g.setColour (juce::Colour (i >= redFrom ? red : i >= amberFrom ? amber
                                                                       : green));
        // Segment 0 sits at the bottom; each next one is segmentPitch higher.
        g.fillRect (x, getHeight() - segmentHeight - i * segmentPitch, segmentWidth, segmentHeight);
    }
}

void LevelMeterComponent::paint (juce::Graphics& g)
{
    // Draws the levels as they are now, so that whoever paints the meter (a
    // snapshot too) sees the current reading.
    shownLit = readLitSegments();
    paintColumn (g, shownLit.first, 0);

    if (!combined)
        paintColumn (g, shownLit.second, channelOffset);
}
