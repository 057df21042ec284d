#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The transparent layer over the whole content that shows the values the
    widgets report ("Tape Speed: 1.00x") in rounded bubbles stacked from the
    top. Each reporting widget has its own bubble; bubbles slide to their rows
    when others come or go, stay at least 450 ms after the last update once
    their widget lets go, then fade out within 250 ms. Takes no clicks and is
    hidden while it has no bubbles; its look-and-feel gives the bubble colours.

    Thread contract: message thread only (the widgets call it from their mouse
    handlers).
*/
class ValueHudOverlay : public juce::Component,
                        public juce::Timer
{
public:
    static constexpr int tickMilliseconds = 60;
    static constexpr juce::uint32 holdMilliseconds = 450;
    static constexpr float fadeMilliseconds = 250.0f;
    static constexpr int maximumBubbleWidth = 360;

    struct Entry
    {
        juce::Component::SafePointer<juce::Component> source;
        juce::String text;
        juce::uint32 shownTime = 0;
        juce::uint32 fadeStartTime = 0; // 0: not fading yet
        float currentY = 0.0f, targetY = 0.0f;
        float alpha = 1.0f;
        bool hideRequested = false;
    };

    ValueHudOverlay();

    /** Shows or updates the source's bubble at full opacity. */
    void showValue (juce::Component& source, const juce::String& text);
    /** Lets the source's bubble fade once its hold has passed. */
    void hideValue (juce::Component& source);

    /** Holds, fades, eases and removes the bubbles (every 60 ms while any show). */
    void timerCallback() override;
    void paint (juce::Graphics& g) override;

    const std::vector<Entry>& getEntries() const noexcept { return entries; }
    /** The bubble's height less 16: the HUD font's height in whole pixels. */
    static int getRowTextHeight();
    /** The bubble of an entry in the overlay's coordinates. */
    juce::Rectangle<int> getBubbleBounds (const Entry& entry) const;

    /** The millisecond clock; the system's counter unless a test replaces it. */
    std::function<juce::uint32()> clock = []
    { return juce::Time::getMillisecondCounter(); };

private:
    void layOutRows();

    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueHudOverlay)
};
