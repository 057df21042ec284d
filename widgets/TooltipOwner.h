#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class Tooltip;

/** A widget that shows a Tooltip of its own: the bubble with its value or its
    name beside it. The owner keeps the bubble here and destroys it in
    hidePopupDisplay, in mouseExit and in its destructor.

    Thread contract: message thread only.
*/
class TooltipOwner : public juce::Component
{
public:
    ~TooltipOwner() override;

    /** Asks for the owner's bubble (made a message later); a widget without a
        hover bubble of its own does nothing. */
    virtual void showPopupDisplay() {}

    /** Destroys the owner's current tooltip, if any. */
    virtual void hidePopupDisplay();

    Tooltip* getTooltipComponent() const noexcept { return tooltip.get(); }

    bool showsPopupOnPress = false;
    bool showsTooltipOnHover = false;

    /** The bubble beside the widget shows its value; the editor's value stack
        then stays out of it, so a drag shows its value once. */
    bool showsOwnBubble() const noexcept { return showsPopupOnPress || showsTooltipOnHover; }

    /** How long a hover bubble stays after the pointer last moved, ms (-1: until it leaves). */
    int tooltipLife = 2000;

protected:
    TooltipOwner() = default;

    /** The pointer moved over the widget: shows its hover bubble, or gives
        the one showing its full life again. */
    void renewBubbleOnHover();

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

    std::unique_ptr<Tooltip> tooltip;
};
