/*
 * Paints a caption over a formatted time only while shown, letting clicks pass through; the
 * setters only store values, so changes appear at the next repaint.
 */
#include "TimeDisplay.h"

#include "core/ParameterText.h"

TimeDisplay::TimeDisplay()
    : juce::Component ("TimeDisplay")
{
    setInterceptsMouseClicks (false, false);
}

juce::String TimeDisplay::formatTime (float t)
{
    return ParameterText::minutesSecondsToText (t, 0);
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
    // The time fills the area below the top 9 px, or nothing when the display is shorter than
    // that.
    g.drawText (formatTime (time), getLocalBounds().withTrimmedTop (juce::jmin (9, getHeight())),
                juce::Justification::centred, true);
}
