/*
 * Routes every ValueHudHost show, update and hide request to a full-size overlay child.
 */
#pragma once

#include "widgets/ContentWrapper.h"
#include "widgets/PopupLookAndFeel.h"
#include "widgets/ValueHudHost.h"

#include "views/ValueHudOverlay.h"

/** The scaled 950 x 679 root of the editor's content; it carries the value
    display overlay over everything else.

    Thread contract: message thread only.
*/
class PluginContentWrapper : public ContentWrapper,
                             public ValueHudHost
{
public:
    PluginContentWrapper()
    {
        valueHudOverlay.setLookAndFeel (&popupLookAndFeel);
        addChildComponent (valueHudOverlay);
    }

    /* The look-and-feel pointer is cleared before the member it points to is destroyed. */
    ~PluginContentWrapper() override { valueHudOverlay.setLookAndFeel (nullptr); }

    /* The overlay covers the whole wrapper so it can place its display over any source component. */
    void resized() override { valueHudOverlay.setBounds (getLocalBounds()); }

    void showValue (juce::Component& source, const juce::String& text) override { valueHudOverlay.showValue (source, text); }
    /* An update is handled as a fresh show of the new text. */
    void updateValue (juce::Component& source, const juce::String& text) override { valueHudOverlay.showValue (source, text); }
    void hideValue (juce::Component& source) override { valueHudOverlay.hideValue (source); }

    ValueHudOverlay& getValueHudOverlay() noexcept { return valueHudOverlay; }

private:
    PopupLookAndFeel popupLookAndFeel;
    ValueHudOverlay valueHudOverlay;
};
