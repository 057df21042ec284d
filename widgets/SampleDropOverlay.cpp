/*
 * A highlight layer that ignores clicks. Its atomic flag may be set from any thread.
 * markForRepaint repaints at once on the message thread and otherwise posts the repaint, and paint
 * reads the flag.
 */
#include "SampleDropOverlay.h"

SampleDropOverlay::SampleDropOverlay()
{
    setInterceptsMouseClicks (false, false);
}

void SampleDropOverlay::setHighlighted (bool shouldBeHighlighted)
{
    highlighted.store (shouldBeHighlighted);
    markForRepaint();
}

void SampleDropOverlay::markForRepaint()
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        repaint();
        return;
    }

    // The SafePointer makes the posted repaint do nothing if the overlay is deleted before the
    // message runs.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SampleDropOverlay> (this)]
                                     {
                                         if (auto* overlay = safe.getComponent())
                                             overlay->repaint(); });
}

void SampleDropOverlay::paint (juce::Graphics& g)
{
    if (!highlighted.load())
        return;

    g.fillAll (juce::Colour (0x336464C8));
    g.setColour (juce::Colour (0xFF6464C8));
    g.drawRect (getLocalBounds(), 2);
}
