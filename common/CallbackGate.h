#pragma once

#include <atomic>
#include <memory>
#include <mutex>

/**
    Lets calls posted to another thread (the message thread, mostly) reach an
    object only while it lives. The object holds a gate, shares it with every
    call it posts, and closes it first in its destructor, before its members
    go; each posted call runs its work through call(), which does the work
    only while the gate is open.

    Closing waits for a call running on another thread, so an object that a
    host destroys on a thread of its own is never destroyed under a call; a
    call running on the closing thread (the object destroyed from inside one
    of its own calls) is not waited for. Once close() returns, no call does
    its work again.

    Thread contract: call() and close() on any thread. The gate's lock is
    held while a call works: the work must not wait for a thread that may be
    closing the gate.
*/
class CallbackGate
{
public:
    static std::shared_ptr<CallbackGate> create() { return std::make_shared<CallbackGate>(); }

    /** Runs work() while the gate is open; false when it was closed. */
    template <typename Work>
    bool call (Work&& work)
    {
        const std::lock_guard<std::recursive_mutex> held (mutex);

        if (!open.load (std::memory_order_acquire))
            return false;

        work();
        return true;
    }

    /** Closes the gate for good, after a call running on another thread returns. */
    void close() noexcept
    {
        // Closed first, so that no call starts while this waits for the one
        // that runs; then the lock, which that call holds.
        open.store (false, std::memory_order_release);
        const std::lock_guard<std::recursive_mutex> held (mutex);
    }

private:
    std::recursive_mutex mutex;
    std::atomic<bool> open{true};
};
