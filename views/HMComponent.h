#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Base of the tape editor's own components: adds a repaint that any thread
    may ask for.

    Thread contract: markForRepaint may be called on any thread that is not
    the audio thread (it posts a message); everything else on the message
    thread.
*/
class HMComponent : public juce::Component
{
public:
    using juce::Component::Component;

    /** Posts a repaint of the whole component, guarded by a weak reference. */
    virtual void markForRepaint();
};
