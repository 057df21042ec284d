#include "common/LeavableThread.h"

#include "common/ModulePin.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace
{
    /** The runs left behind in the process. Never destroyed: one may end as
        the process's static objects go. */
    struct LeftBehindRuns
    {
        std::mutex lock;
        std::condition_variable changed;
        int count = 0;

        static LeftBehindRuns& get()
        {
            static auto* runs = new LeftBehindRuns();
            return *runs;
        }

        void add (int runs)
        {
            const std::lock_guard<std::mutex> sl (lock);
            count += runs;
        }

        void remove()
        {
            const std::lock_guard<std::mutex> sl (lock);
            --count;
            changed.notify_all();
        }
    };

    std::atomic<int> stopWaitLimitMs{-1};
} // namespace

void LeavableThread::Control::runEnded()
{
    const std::lock_guard<std::mutex> sl (lock);
    --runs;

    if (leftBehind)
        LeftBehindRuns::get().remove();

    changed.notify_all();
}

LeavableThread::LeavableThread (juce::String threadName, Body bodyToRun)
    : control (std::make_shared<Control> (std::move (threadName)))
    , body (std::move (bodyToRun))
{
    jassert (body != nullptr);
}

LeavableThread::~LeavableThread()
{
    {
        // The owner stops the thread itself, with its own bound.
        const std::lock_guard<std::mutex> sl (control->lock);
        jassertquiet (control->stopped || control->runs == 0);
    }

    stopOrLeaveBehind (0);
}

bool LeavableThread::startThread()
{
    {
        const std::lock_guard<std::mutex> sl (control->lock);

        if (control->stopped)
            return false;

        ++control->runs;
    }

    try
    {
        // The run holds the control and its own copy of the body: nothing of
        // this object, which its owner may destroy while the run goes on.
        std::thread ([shared = control, work = body]() mutable
                     {
                         juce::Thread::setCurrentThreadName (shared->getThreadName());
                         work (*shared);

                         // What the body owns goes before the run counts as ended.
                         work = nullptr;
                         shared->runEnded(); })
            .detach();
        return true;
    }
    catch (const std::system_error&)
    {
        control->runEnded();
        return false;
    }
}

bool LeavableThread::isThreadRunning() const
{
    const std::lock_guard<std::mutex> sl (control->lock);
    return control->runs > 0;
}

void LeavableThread::signalThreadShouldExit()
{
    control->exitRequested.store (true, std::memory_order_release);
    control->notify();
}

bool LeavableThread::stopOrLeaveBehind (int timeoutMs)
{
    jassert (timeoutMs >= 0);
    signalThreadShouldExit();

    const auto limit = stopWaitLimitMs.load();
    const auto bound = limit >= 0 ? juce::jmin (limit, timeoutMs) : timeoutMs;
    auto& c = *control;

    {
        std::unique_lock<std::mutex> sl (c.lock);
        c.stopped = true;

        if (c.leftBehind)
            return c.runs == 0;

        if (c.changed.wait_for (sl, std::chrono::milliseconds (bound), [&c]
                                { return c.runs == 0; }))
            return true;

        // Left to end on its own: it holds what it touches, and counts
        // itself out of the process's runs left behind as it ends.
        c.leftBehind = true;
        LeftBehindRuns::get().add (c.runs);
    }

    // It runs our code still: the library stays mapped whatever the host unloads.
    ModulePin::holdForLeftThread();
    return false;
}

int LeavableThread::getLeftBehindCount()
{
    auto& runs = LeftBehindRuns::get();
    const std::lock_guard<std::mutex> sl (runs.lock);
    return runs.count;
}

bool LeavableThread::waitUntilNoneLeftBehind (int timeoutMs)
{
    auto& runs = LeftBehindRuns::get();
    std::unique_lock<std::mutex> sl (runs.lock);
    return runs.changed.wait_for (sl, std::chrono::milliseconds (timeoutMs), [&runs]
                                  { return runs.count == 0; });
}

LeavableThread::ScopedStopWaitLimit::ScopedStopWaitLimit (int limitMs)
    : previous (stopWaitLimitMs.exchange (limitMs))
{
}

LeavableThread::ScopedStopWaitLimit::~ScopedStopWaitLimit()
{
    stopWaitLimitMs.store (previous);
}
