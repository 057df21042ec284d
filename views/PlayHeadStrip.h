#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PlayHeadWidget;

/** The band under the ruler where a click places the play head: it passes
    its mouse events to the play head.

    Thread contract: message thread only.
*/
class PlayHeadStrip : public juce::Component
{
public:
    explicit PlayHeadStrip (PlayHeadWidget& playHead);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    PlayHeadWidget* playHead;
};
