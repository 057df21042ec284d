/*
 * Posts a repaint to the message thread; the SafePointer skips it if the component is gone by
 * then.
 */
#include "HMComponent.h"

void HMComponent::markForRepaint()
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (this)]
                                     {
                                         if (safe != nullptr)
                                             safe->repaint(); });
}
