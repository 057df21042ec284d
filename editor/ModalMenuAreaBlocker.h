#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A half-dark cover that swallows every click on the menu bar while a page
    that must be finished first is open.

    Thread contract: message thread only.
*/
class ModalMenuAreaBlocker : public juce::Component
{
public:
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0x80000000)); }
};
