/*
 * Builds and draws the notice shown when the session holds a state format newer than this build
 * reads. makeMessage turns the stored version into text, and paint dims the whole overlay, then
 * draws a centred rounded panel with a bold title and that message beneath it.
 */
#include "UnsupportedStateOverlay.h"

juce::String UnsupportedStateOverlay::makeMessage (int version)
{
    return "This session uses state format " + juce::String (version) + ", while this version of Dravolune supports formats up to " + juce::String (2) + ".\n\nTo protect the session, its original plugin state has been preserved unchanged. "
                                                                                                                                                         "Update Dravolune to open it. Controls are disabled in this instance.";
}

void UnsupportedStateOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.7f));

    // The panel is centred in whatever size the overlay has, e.g. x = (950 - 620) / 2 = 165 on the
    // full content. An overlay narrower than 620 gives a negative x, so the panel is clipped on
    // both sides.
    const juce::Rectangle<int> box ((getWidth() - 620) / 2, (getHeight() - 250) / 2, 620, 250);
    g.setColour (juce::Colour (0xFF262626));
    g.fillRoundedRectangle (box.toFloat(), 8.0f);
    g.setColour (juce::Colour (0xFF646464));
    g.drawRoundedRectangle (box.toFloat(), 8.0f, 1.0f);

    // Inside margins of 44 by 34, the text area is 532 by 182. The title takes the top 44, a gap
    // of 18 follows, and the message gets the remaining 120.
    auto text = box.reduced (44, 34);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font ("Arial", 24.0f, juce::Font::bold));
    g.drawText ("A newer Dravolune version is required", text.removeFromTop (44), juce::Justification::centred, true);
    text.removeFromTop (18);
    g.setColour (juce::Colour (0xFFD2D2D2));
    g.setFont (juce::Font ("Arial", 15.0f, juce::Font::plain));
    // With a minimum horizontal scale of 1.0 the glyphs are never narrowed, so a long message
    // wraps over at most 6 lines.
    g.drawFittedText (makeMessage (stateFormatVersion), text, juce::Justification::centred, 6, 1.0f);
}
