/*
 * A strip whose mouse events drive the play head, and which paints a faint band from the
 * timeline's 15 px left edge.
 */
#include "PlayHeadStrip.h"

#include "PlayHeadWidget.h"

PlayHeadStrip::PlayHeadStrip (PlayHeadWidget& head)
    : juce::Component ("PlayHeadStrip")
    , playHead (&head)
{
}

// Converting the event to the play head's coordinates lets its x arithmetic, which counts from its
// own left edge, work unchanged.
void PlayHeadStrip::mouseDown (const juce::MouseEvent& e) { playHead->mouseDown (e.getEventRelativeTo (playHead)); }
void PlayHeadStrip::mouseDrag (const juce::MouseEvent& e) { playHead->mouseDrag (e.getEventRelativeTo (playHead)); }
void PlayHeadStrip::mouseUp (const juce::MouseEvent& e) { playHead->mouseUp (e.getEventRelativeTo (playHead)); }

void PlayHeadStrip::paint (juce::Graphics& g)
{
    // Display look: a faint band.
    g.setColour (juce::Colours::black.withAlpha (0.07f));
    g.fillRect (15, 0, juce::jmax (getWidth() - 15, 0), getHeight());
}
