/*
 * Polls a drive level meter on a timer and draws a red light whose brightness follows the mean of
 * the left and right RMS, with the shine picture on top; update() repaints only when the 256-step
 * brightness changes and slows the timer while the light is dark.
 */
#include "DriveMeterComponent.h"

#include "DisplayScaledImages.h"
#include "GUIAssets.h"

DriveMeterComponent::DriveMeterComponent (const LevelMeter& driveMeter)
    : meter (driveMeter)
    , shine (GUIAssets::get ("DriveShine.png"))
{
    setInterceptsMouseClicks (false, false);
    setSize (8, 8);
    startTimer (restingInterval);
}

int DriveMeterComponent::readBrightnessStep() const
{
    return juce::roundToInt (255.0f * getBrightness ((meter.rmsLeft + meter.rmsRight) * 0.5f));
}

void DriveMeterComponent::update()
{
    const int step = readBrightnessStep();

    if (step != shownStep)
    {
        shownStep = step;
        countRepaint();
        repaint();
    }

    const int interval = step > 0 ? activeInterval : restingInterval;

    if (getTimerInterval() != interval)
        startTimer (interval);
}

float DriveMeterComponent::getBrightness (float level) noexcept
{
    // Levels up to 0.5 give 0, then brightness rises linearly to 1 at a level of 1, so 0.75 gives
    // 0.5.
    return level > 0.5f ? juce::jmin ((level - 0.5f) * 2.0f, 1.0f) : 0.0f;
}

void DriveMeterComponent::paint (juce::Graphics& g)
{
    const auto brightness = getBrightness ((meter.rmsLeft + meter.rmsRight) * 0.5f);
    shownStep = readBrightnessStep();

    g.setColour (juce::Colour (0xffff250f).withBrightness (brightness));
    g.fillEllipse (getLocalBounds().toFloat());

    if (shine.isValid())
        DisplayScaledImages::draw (g, shine, getLocalBounds());
}
