#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

/**
    A worker thread that is never killed.

    Its owner stops it with a bounded wait (stopOrLeaveBehind()): the thread
    is asked to exit and woken, and its owner waits for it. A thread still
    running when the wait gives up (held in a write to a disk that stopped
    answering, in a read, in a call that does not return) is left behind to
    finish on its own and end at its next check; the library is pinned for it
    (ModulePin), and the owner goes on. The framework's stopThread (ms)
    cancels such a thread with pthread_cancel instead, whose forced unwind
    the framework's thread function swallows: the process aborts.

    So that it can be left, the thread works only on what it owns. Its Body
    holds shared ownership of everything it touches (the owner's shared
    state, never a pointer into the owner; a call back to the owner goes
    through a CallbackGate the owner closes) and reaches the exit request and
    the wake-up through the Control it is handed, which it shares with the
    owner. The thread itself is detached at its start: no thread object is
    left for anyone to destroy or join while it runs, and what the body owns
    goes with the body's last run.

    Each startThread() runs the body once more on a thread of its own; the
    owner decides when one is needed (a body may end by itself once it has
    nothing left to do, and a new run may begin while the old one returns).
    A thread that stopOrLeaveBehind() stopped does not start again.

    Thread contract: startThread(), notify(), signalThreadShouldExit(),
    stopOrLeaveBehind() and destruction on any thread but the body's own and
    a real-time audio thread (they lock briefly; stopOrLeaveBehind() waits at
    most its bound). The Control's operations on any thread; wait() on the
    body's thread. The getters on any thread.
*/
class LeavableThread
{
public:
    /** What the thread's runs share with their owner. */
    class Control
    {
    public:
        explicit Control (juce::String name)
            : threadName (std::move (name))
        {
        }

        const juce::String& getThreadName() const noexcept { return threadName; }

        /** True once the owner asked the thread to exit. */
        bool threadShouldExit() const noexcept { return exitRequested.load (std::memory_order_acquire); }

        /** The body's thread: sleeps until notify(), an exit request or
            timeoutMs (-1: no limit); true when woken. A notify() while the
            body does not sleep wakes its next wait at once. */
        bool wait (int timeoutMs) const { return wakeUp.wait (timeoutMs); }

        void notify() const { wakeUp.signal(); }

    private:
        friend class LeavableThread;

        void runEnded();

        const juce::String threadName;
        std::atomic<bool> exitRequested{false};
        juce::WaitableEvent wakeUp;

        // The runs' bookkeeping, under the lock.
        std::mutex lock;
        std::condition_variable changed; // a run ended
        int runs = 0;                    // started and not ended
        bool stopped = false;            // stopOrLeaveBehind() was called: no run starts again
        bool leftBehind = false;         // the runs still going then were left to end on their own

        JUCE_DECLARE_NON_COPYABLE (Control)
    };

    using Body = std::function<void (const Control&)>;

    LeavableThread (juce::String threadName, Body body);

    /** A thread its owner did not stop yet is left behind without a wait. */
    ~LeavableThread();

    /** Runs the body on a new thread; false when the thread was stopped or none could be made. */
    bool startThread();

    /** True while a run has not ended. */
    bool isThreadRunning() const;

    const juce::String& getThreadName() const noexcept { return control->getThreadName(); }

    void notify() const { control->notify(); }

    /** Asks every run to end at its next check, and wakes it. */
    void signalThreadShouldExit();

    /** Asks the thread to exit and waits at most timeoutMs for every run to
        end; true when they did. Otherwise the runs still going are left to
        end on their own and the library is pinned for them: false. Either
        way the thread does not start again; a second call waits for nothing
        that the first one left. */
    bool stopOrLeaveBehind (int timeoutMs);

    /** How many runs left behind are still going in the process (for tests). */
    static int getLeftBehindCount();

    /** Waits at most timeoutMs for every run left behind to end; true when none goes on (for tests). */
    static bool waitUntilNoneLeftBehind (int timeoutMs);

    /** While it lives, every stopOrLeaveBehind() waits at most
        limitMs (for tests that hold a thread's call until its owner went,
        which would otherwise wait out the owner's whole bound). */
    class ScopedStopWaitLimit
    {
    public:
        explicit ScopedStopWaitLimit (int limitMs);
        ~ScopedStopWaitLimit();

    private:
        int previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedStopWaitLimit)
    };

private:
    std::shared_ptr<Control> control;
    Body body;

    JUCE_DECLARE_NON_COPYABLE (LeavableThread)
};
