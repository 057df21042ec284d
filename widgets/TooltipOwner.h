#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A widget that shows a Tooltip of its own. The owner keeps its tooltip in a
    std::unique_ptr and destroys it in hidePopupDisplay, in mouseExit and in
    its destructor.

    Thread contract: message thread only.
*/
class TooltipOwner : public juce::Component
{
public:
    /** Destroys the owner's current tooltip, if any. */
    virtual void hidePopupDisplay() = 0;

protected:
    /** Runs `create` on the message thread later, unless the owner is gone by
        then: the asynchronous step of every tooltip request. */
    template <typename Owner, typename Function>
    static void postTooltipCreation (Owner& owner, Function&& create)
    {
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<Owner> (&owner),
                                          create = std::forward<Function> (create)]() mutable
                                         {
                                             if (auto* living = safe.getComponent())
                                                 create (*living); });
    }
};
