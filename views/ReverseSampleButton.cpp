/*
 * Draws a toggle-like "REV" button for one track and reverses that track's clip on each release.
 * It listens to the track so that a reversal or new clip data repaints it.
 */
#include "ReverseSampleButton.h"

#include "core/VornakiteAudioProcessor.h"

ReverseSampleButton::ReverseSampleButton (VornakiteAudioProcessor& p, int number)
    : HMComponent ("ReverseSampleButton")
    , processor (p)
    , trackNumber (number)
{
    processor.getTrack (trackNumber).addListener (this);
}

ReverseSampleButton::~ReverseSampleButton() { processor.getTrack (trackNumber).removeListener (this); }

void ReverseSampleButton::mouseDown (const juce::MouseEvent&)
{
    if (!isEnabled())
        return;

    pressed = true;
    repaint();
}

void ReverseSampleButton::mouseUp (const juce::MouseEvent&)
{
    // The release reverses the clip even when the pointer is no longer over the button, since the
    // position is never checked.
    if (!isEnabled())
        return;

    pressed = false;
    processor.reverseClip (trackNumber);
    repaint();
}

void ReverseSampleButton::paint (juce::Graphics& g)
{
    const juce::Colour green (0xFF64A45B);
    const float opacity = isEnabled() ? 1.0f : 0.25f;
    const auto ink = juce::Colours::black.withAlpha (0.5f).withMultipliedAlpha (opacity);
    const bool reversed = processor.getTrack (trackNumber).isReversed();
    auto symbolColour = ink;

    // A reversed clip fills the button with the ink colour and draws the label and arrow in green.
    // Otherwise it gets an outline, plus a light fill while pressed.
    if (reversed)
    {
        g.setColour (ink);
        g.fillRect (getLocalBounds());
        symbolColour = green.withMultipliedAlpha (opacity);
    }
    else
    {
        if (pressed)
        {
            g.setColour (juce::Colours::black.withAlpha (0.1f).withMultipliedAlpha (opacity));
            g.fillRect (getLocalBounds());
        }

        g.setColour (ink);
        g.drawRect (getLocalBounds(), 1);
    }

    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (symbolColour);
    g.setFont (juce::Font ("Arial", 9.0f, juce::Font::bold));
    g.drawText ("REV", juce::Rectangle<float> (0.0f, h / 2.0f, w, h / 2.0f), juce::Justification::centred, false);

    juce::Path arrow;
    // The arrowhead points left, with its tip at the horizontal centre minus 6 px and its centre
    // 40% down from the top.
    arrow.addTriangle (w / 2.0f - 6.0f, 0.4f * h, w / 2.0f + 6.0f, 0.4f * h - 6.0f, w / 2.0f + 6.0f, 0.4f * h + 6.0f);
    g.fillPath (arrow);
}
