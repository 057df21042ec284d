#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The readout that replaces the locator buttons while something on the
    timeline is dragged: a caption and a time as "m:ss.cc".

    Thread contract: message thread only.
*/
class TimeDisplay : public juce::Component
{
public:
    TimeDisplay();

    void setShown (bool isShown) { shown = isShown; }
    bool isShown() const noexcept { return shown; }
    void setTime (float seconds) { time = seconds; }
    float getTime() const noexcept { return time; }
    void setCaption (const juce::String& text) { caption = text; }
    const juce::String& getCaption() const noexcept { return caption; }

    /** A time in seconds as "m:ss.cc" ("-" before negative times), rounded to hundredths first. */
    static juce::String formatTime (float seconds);

    void paint (juce::Graphics& g) override;

private:
    bool shown = false;
    float time = 0.0f;
    juce::String caption;
};
