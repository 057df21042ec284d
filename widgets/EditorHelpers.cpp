/*
 * Editor helpers that walk up the component tree: menus and alerts go to the nearest
 * ContentWrapper, value display calls to the nearest ValueHudHost. The test overrides for
 * unbounded mouse movement and modifier keys live in file-level optionals guarded by one mutex;
 * each scope saves the earlier value and restores it when it goes, so nested scopes unwind in
 * reverse order.
 */
#include "EditorHelpers.h"

#include "ContentWrapper.h"
#include "ValueHudHost.h"
#include "core/Preferences.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <mutex>

namespace
{
    std::mutex overridesLock;
    std::optional<bool> unboundedMovementOverride;
    std::optional<juce::ModifierKeys> modifierKeysOverride;

    // Unlike findContentWrapper, this checks `source` itself before its parents.
    ValueHudHost* findValueHudHost (juce::Component& source)
    {
        for (auto* c = &source; c != nullptr; c = c->getParentComponent())
            if (auto* host = dynamic_cast<ValueHudHost*> (c))
                return host;

        return nullptr;
    }

    // With no wrapper above target the parent component passed is null.
    juce::PopupMenu::Options makeMenuOptions (juce::Component& target)
    {
        return juce::PopupMenu::Options()
            .withTargetComponent (&target)
            .withParentComponent (findContentWrapper (&target));
    }
} // namespace

ContentWrapper* findContentWrapper (const juce::Component* component)
{
    if (component == nullptr)
        return nullptr;

    // Starts at the parent, so a ContentWrapper passed in does not find itself.
    for (auto* c = component->getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (auto* wrapper = dynamic_cast<ContentWrapper*> (c))
            return wrapper;

    return nullptr;
}

void showPopupMenu (juce::PopupMenu menu, juce::Component& target)
{
    menu.showMenuAsync (makeMenuOptions (target));
}

void showPopupMenuAsync (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> callback)
{
    menu.showMenuAsync (makeMenuOptions (target), std::move (callback));
}

void showAlert (const juce::String& title, const juce::String& message, juce::Component* source)
{
    auto* wrapper = findContentWrapper (source);
    auto& lookAndFeel = wrapper != nullptr ? wrapper->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();

    // Without a wrapper the framework's own asynchronous alert is used, with no callback.
    if (wrapper == nullptr)
    {
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                          .withTitle (title)
                                          .withMessage (message)
                                          .withButton (TRANS ("OK")),
                                      nullptr);
        return;
    }

    // Inside the wrapper, the alert is one of its children: it is drawn with
    // the content's scale and stays within the editor.
    auto* alert = lookAndFeel.createAlertWindow (title, message, TRANS ("OK"), {}, {},
                                                 juce::MessageBoxIconType::WarningIcon, 1, wrapper);
    wrapper->addAndMakeVisible (alert);
    alert->setCentrePosition (wrapper->getLocalBounds().getCentre());
    // Keyboard focus is taken only when the wrapper is on screen; the last argument deletes the
    // alert when its modal state ends.
    alert->enterModalState (wrapper->isShowing(), nullptr, true);
}

juce::String formatByteSize (juce::int64 bytes)
{
    // Under 1000 the count is shown whole; 1536 gives "1.5 KB" and 2,500,000 gives "2.5 MB", with
    // GB the largest unit.
    if (bytes < 1000)
        return juce::String (bytes) + " B";

    const auto x = (double) bytes;

    if (x < 1.0e6)
        return juce::String (x / 1.0e3, 1) + " KB";

    if (x < 1.0e9)
        return juce::String (x / 1.0e6, 1) + " MB";

    return juce::String (x / 1.0e9, 1) + " GB";
}

bool areTooltipsEnabled()
{
    return Preferences::getInstance()->areTooltipsEnabled();
}

bool isValueHudEnabled()
{
    return areTooltipsEnabled();
}

bool canUseUnboundedMouseMovement()
{
    {
        // The lock is held only while reading the override and is released before the host check
        // below.
        const std::lock_guard lock (overridesLock);
        if (unboundedMovementOverride.has_value())
            return *unboundedMovementOverride;
    }

    // Computed at the first call made without an override and kept for the process; a
    // function-local static is initialised once even across threads.
    static const bool allowed = []
    {
        const juce::PluginHostType host;
        return !(host.isGarageBand() || host.isLogic() || host.isMainStage());
    }();

    return allowed;
}

ScopedUnboundedMouseMovementOverride::ScopedUnboundedMouseMovementOverride (bool allowed)
{
    const std::lock_guard lock (overridesLock);
    // The earlier override, possibly none, is kept so that a nested scope restores it rather than
    // clearing it.
    previous = unboundedMovementOverride;
    unboundedMovementOverride = allowed;
}

ScopedUnboundedMouseMovementOverride::~ScopedUnboundedMouseMovementOverride()
{
    const std::lock_guard lock (overridesLock);
    unboundedMovementOverride = previous;
}

juce::ModifierKeys getCurrentModifierKeys()
{
    {
        const std::lock_guard lock (overridesLock);
        if (modifierKeysOverride.has_value())
            return *modifierKeysOverride;
    }

    // With no override the realtime modifier state is read, not that of the last mouse event.
    return juce::ModifierKeys::getCurrentModifiersRealtime();
}

ScopedModifierKeysOverride::ScopedModifierKeysOverride (juce::ModifierKeys keys)
{
    const std::lock_guard lock (overridesLock);
    previous = modifierKeysOverride;
    modifierKeysOverride = keys;
}

ScopedModifierKeysOverride::~ScopedModifierKeysOverride()
{
    const std::lock_guard lock (overridesLock);
    modifierKeysOverride = previous;
}

// Changes the answer without touching `previous`, so the destructor still restores what was there
// before the scope.
void ScopedModifierKeysOverride::set (juce::ModifierKeys keys)
{
    const std::lock_guard lock (overridesLock);
    modifierKeysOverride = keys;
}

void showValueHud (juce::Component& source, const juce::String& text)
{
    if (isValueHudEnabled())
        if (auto* host = findValueHudHost (source))
            host->showValue (source, text);
}

void updateValueHud (juce::Component& source, const juce::String& text)
{
    if (isValueHudEnabled())
        if (auto* host = findValueHudHost (source))
            host->updateValue (source, text);
}

void hideValueHud (juce::Component& source)
{
    // Hiding ignores the preference, so a display shown before tooltips were turned off can still
    // be hidden.
    if (auto* host = findValueHudHost (source))
        host->hideValue (source);
}
