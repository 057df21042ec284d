#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class ContentWrapper;

/*  Shared helpers of the editor: menus and alerts inside the content wrapper,
    the value display, the tooltip preference, the host's mouse rules and the
    text of a byte size.

    Thread contract: message thread only, except canUseUnboundedMouseMovement
    and the modifier-key source, which are safe on any thread.
*/

/** The first ContentWrapper among the parents of `component` (not the
    component itself); null when there is none. */
ContentWrapper* findContentWrapper (const juce::Component* component);

/** Shows the menu asynchronously inside the content wrapper above `target`. */
void showPopupMenu (juce::PopupMenu menu, juce::Component& target);

/** As showPopupMenu; `callback` gets the chosen item's id, or 0 when the menu
    was dismissed. */
void showPopupMenuAsync (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> callback);

/** An OK box with a warning icon inside the content wrapper above `source`;
    nothing waits for it. */
void showAlert (const juce::String& title, const juce::String& message, juce::Component* source);

/** "999 B", "1.0 KB", "1.2 MB", "5.0 GB": decimal units, one decimal place. */
juce::String formatByteSize (juce::int64 bytes);

/** The "tooltips" preference. */
bool areTooltipsEnabled();

/** Whether widgets may show the value display: it follows the "tooltips"
    preference. */
bool isValueHudEnabled();

/** False in the hosts that do not let a plug-in hide and free the mouse
    pointer (GarageBand, Logic, MainStage); computed once per process. */
bool canUseUnboundedMouseMovement();

/** Replaces the answer of canUseUnboundedMouseMovement while it lives (tests
    switch it off: synthesized events have no pointer to move). */
class ScopedUnboundedMouseMovementOverride
{
public:
    explicit ScopedUnboundedMouseMovementOverride (bool allowed);
    ~ScopedUnboundedMouseMovementOverride();

private:
    std::optional<bool> previous;
};

/** The modifier keys held now, as every widget reads them. */
juce::ModifierKeys getCurrentModifierKeys();

/** Makes getCurrentModifierKeys answer `keys` while it lives (tests). */
class ScopedModifierKeysOverride
{
public:
    explicit ScopedModifierKeysOverride (juce::ModifierKeys keys);
    ~ScopedModifierKeysOverride();

    void set (juce::ModifierKeys keys);

private:
    std::optional<juce::ModifierKeys> previous;
};

/** Forward to the nearest ValueHudHost at or above `source`; show and update
    only while isValueHudEnabled. */
void showValueHud (juce::Component& source, const juce::String& text);
void updateValueHud (juce::Component& source, const juce::String& text);
void hideValueHud (juce::Component& source);
