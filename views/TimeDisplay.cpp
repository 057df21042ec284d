#include "TimeDisplay.h"

#include <cmath>

TimeDisplay::TimeDisplay()
    : juce::Component ("TimeDisplay")
{
    setInterceptsMouseClicks (false, false);
}

juce::String TimeDisplay::formatTime (float t)
{
    const float magnitude = std::abs (t);
    const int minutes = (int) (magnitude / 60.0f);
    const float seconds = magnitude - 60.0f * (float) minutes;
    return juce::String::formatted ("%s%i:%05.2f", t < 0.0f ? "-" : "", minutes, (double) seconds);
}

void TimeDisplay::paint (juce::Graphics& g)
{
    if (!shown)
        return;

    // Display look: black ink on the screen background.
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.setFont (juce::Font ("Arial", 10.0f, juce::Font::plain));
    g.drawText (caption + ":", juce::Rectangle<int> (0, 1, getWidth(), 10), juce::Justification::centred, true);
    g.setFont (juce::Font ("Arial", 15.0f, juce::Font::plain));
    g.drawText (formatTime (time), getLocalBounds().withTrimmedTop (juce::jmin (9, getHeight())),
                juce::Justification::centred, true);
}
