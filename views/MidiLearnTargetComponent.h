#pragma once

#include "MidiLearnTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MidiLearnOverlay;

/** The frame the learn overlay lays over one learnable control: corner
    brackets while the pointer is over it, while it has a mapping (white) and
    while it is the learn target (orange). A press opens the overlay's popup.

    The control is held weakly: a control that is gone counts as missing, and
    its frame hides.

    Thread contract: message thread only.
*/
class MidiLearnTargetComponent : public juce::Component
{
public:
    MidiLearnTargetComponent (MidiLearnOverlay& owner, const MidiLearnTarget& target);

    /** Follows the control: hidden when it (or an ancestor) is hidden or gone,
        else its bounds in the overlay, less the reductions. */
    void updateBounds();

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

    /** The bracket colour now; transparent when nothing is drawn. */
    juce::Colour getBracketColour() const;

    const juce::String& getTargetID() const noexcept { return targetID; }

    bool mouseOver = false;
    bool hasMapping = false;
    bool isLearnTarget = false;
    juce::String shortMappingText;

private:
    MidiLearnOverlay& owner;
    juce::String targetID;
    juce::Component::SafePointer<juce::Component> widget;
    int widthReduction = 0, heightReduction = 0;
};
