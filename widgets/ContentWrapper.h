#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Marks the root of the editor's content. Popup menus, alerts and tooltips
    look for the nearest ContentWrapper above the component that raises them
    and use it as their parent, so they share the content's scale and stay
    inside the editor.

    Thread contract: message thread only.
*/
class ContentWrapper : public juce::Component
{
};
