#pragma once

#include "widgets/WidgetTicker.h"

#include <atomic>
#include <functional>

/** Hands a change noticed on any thread (the audio thread included) to the
    message thread: request() only sets an atomic flag; the next tick of the
    shared WidgetTicker runs the action once for any number of requests since
    the last run.

    Thread contract: construct, destroy and flush on the message thread;
    request() on any thread, lock-free and without allocating (it wakes the
    ticker only when called on the message thread).
*/
class PendingUpdate : private WidgetTicker::Client
{
public:
    explicit PendingUpdate (std::function<void()> actionToRun)
        : action (std::move (actionToRun))
    {
    }

    void request()
    {
        pending.store (true, std::memory_order_release);
        wakeTickerIfOnMessageThread();
    }
    bool isPending() const noexcept { return pending.load (std::memory_order_acquire); }

    /** Runs the action now when a request is waiting. */
    void flush()
    {
        if (pending.exchange (false, std::memory_order_acq_rel))
            action();
    }

private:
    bool tick() override
    {
        if (!isPending())
            return false;

        flush();
        return true;
    }

    std::function<void()> action;
    std::atomic<bool> pending{false};
};
