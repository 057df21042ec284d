#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <unordered_set>

/** A viewport that tells its listeners which part of the viewed component is
    visible.

    Thread contract: message thread only.
*/
class HMViewport : public juce::Viewport
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** Message thread: the visible area, in the viewed component's coordinates. */
        virtual void viewAreaChanged (juce::Rectangle<int> visibleArea) = 0;
    };

    void addListener (Listener* listener) { listeners.insert (listener); }
    void removeListener (Listener* listener) { listeners.erase (listener); }

    void visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea) override;

private:
    std::unordered_set<Listener*> listeners;
};
