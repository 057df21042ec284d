#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The highlight shown while a file is dragged over a component that accepts
    it. It never takes a click.

    Thread contract: setHighlighted and markForRepaint may be called on any
    thread (the flag is atomic; the repaint is posted through a safe
    reference); everything else on the message thread.
*/
class SampleDropOverlay : public juce::Component
{
public:
    SampleDropOverlay();

    void setHighlighted (bool shouldBeHighlighted);
    bool isHighlighted() const noexcept { return highlighted.load(); }
    void markForRepaint();

    void paint (juce::Graphics& g) override;

private:
    std::atomic<bool> highlighted{false};
};
