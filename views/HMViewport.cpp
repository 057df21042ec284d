#include "HMViewport.h"

void HMViewport::visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea)
{
    // A copy: a listener may remove itself while it is told.
    const auto current = listeners;

    for (auto* listener : current)
        if (listeners.count (listener) != 0)
            listener->viewAreaChanged (newVisibleArea);
}
