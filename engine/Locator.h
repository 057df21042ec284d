#pragma once

#include "ListenerSlots.h"

#include <atomic>

// A remembered tape position that can ask for a jump to itself: the
// transport's return-to-zero locator and its three numbered locators.
//
// A press (button, MIDI key, MIDI-learn command) jumps at once; the
// host-automatable parameter jumps only when it turns on while the host plays,
// or when the host starts with it on.
//
// Thread contract: setPressed() runs on the message thread or the audio
// thread, setParameterState() and restoreParameterState() on the thread of
// the host's parameter change or state restore,
// setHostPlaying() on the audio thread; all of them are lock-free and notify
// the listeners synchronously on the calling thread. Listener registration
// belongs to the message thread and is safe against concurrent notifications.
class Locator
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        // The locator asks for a jump to its position.
        virtual void locatorTriggered (float seconds) { (void) seconds; }

        // Pressed, parameter or host state changed.
        virtual void locatorStateChanged() {}
    };

    Locator() = default;
    Locator (const Locator&) = delete;
    Locator& operator= (const Locator&) = delete;

    void addListener (Listener* listener) noexcept { listeners.add (listener); }
    void removeListener (Listener* listener) noexcept { listeners.remove (listener); }

    float getPosition() const noexcept { return position.load (std::memory_order_relaxed); }

    // Stores the position; nobody is notified.
    void setPosition (float seconds) noexcept { position.store (seconds, std::memory_order_relaxed); }

    void setPressed (bool isDown) noexcept;
    void setParameterState (bool on) noexcept;

    /** The parameter state taken back from a saved state: remembered (and
        announced as a state change) without a jump, so restoring moves no tape. */
    void restoreParameterState (bool on) noexcept;

    // The host's play state, passed on by the transport when it changes.
    void setHostPlaying (bool playing) noexcept;

    bool isLit() const noexcept { return isPressed() || (isHostPlaying() && isParameterOn()); }
    bool isPressed() const noexcept { return pressed.load(); }
    bool isParameterOn() const noexcept { return parameterOn.load(); }
    bool isHostPlaying() const noexcept { return hostPlaying.load(); }

private:
    void notifyTriggered() noexcept;
    void notifyStateChanged() noexcept;

    std::atomic<float> position{0.0f};
    std::atomic<bool> pressed{false};
    std::atomic<bool> parameterOn{false};
    std::atomic<bool> hostPlaying{false};
    ListenerSlots<Listener, 16> listeners;
};
