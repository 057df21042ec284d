#pragma once

#include "CallbackGate.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

/**
    juce::AsyncUpdater's shape for an object that may be destroyed on another
    thread than the message thread (a host makes and destroys processors, and
    the shared objects they hold, on threads of its own). The framework's
    updater neither waits for a handler that runs while its owner is being
    destroyed nor keeps the handler's call off the owner once destruction has
    begun; here each posted message reaches the owner through a CallbackGate
    that stopUpdates() closes.

    Thread contract: triggerAsyncUpdate(), cancelPendingUpdate() and
    isUpdatePending() on any thread but the audio thread (a trigger posts a
    message, which locks and allocates). handleAsyncUpdate() on the message
    thread. stopUpdates() and destruction on any thread: once stopUpdates()
    returns, the handler is not running on another thread and is never called
    again; called from inside the handler itself, it returns at once. Every
    derived class calls it first in its destructor, before its members go, as
    the base's destructor comes too late for the derived class's handler.
*/
class GatedAsyncUpdater
{
public:
    GatedAsyncUpdater() = default;
    virtual ~GatedAsyncUpdater() { stopUpdates(); }

    void triggerAsyncUpdate()
    {
        if (shared->pending.exchange (true, std::memory_order_acq_rel))
            return;

        const auto delivered = juce::MessageManager::callAsync ([target = shared]
                                                                { target->deliver(); });

        // No message loop to deliver it: nothing is pending, as with the framework's updater.
        if (!delivered)
            shared->pending.store (false, std::memory_order_release);
    }

    void cancelPendingUpdate() noexcept { shared->pending.store (false, std::memory_order_release); }
    bool isUpdatePending() const noexcept { return shared->pending.load (std::memory_order_acquire); }

    /** Message thread: runs the handler now when an update is pending. */
    void handleUpdateNowIfNeeded() { shared->deliver(); }

    /** Stops deliveries for good, waiting for a handler running on another thread. */
    void stopUpdates() noexcept
    {
        cancelPendingUpdate();
        shared->gate.close();
    }

    virtual void handleAsyncUpdate() = 0;

private:
    /** What a posted message holds: it may outlive the updater. */
    struct Shared
    {
        explicit Shared (GatedAsyncUpdater& ownerToCall)
            : owner (ownerToCall)
        {
        }

        void deliver()
        {
            gate.call ([this]
                       {
                           if (pending.exchange (false, std::memory_order_acq_rel))
                               owner.handleAsyncUpdate(); });
        }

        GatedAsyncUpdater& owner;
        CallbackGate gate;
        std::atomic<bool> pending{false};
    };

    std::shared_ptr<Shared> shared = std::make_shared<Shared> (*this);

    JUCE_DECLARE_NON_COPYABLE (GatedAsyncUpdater)
};
