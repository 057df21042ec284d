#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class PulseTimer;

/**
    The one clock behind every PulseTimer of the process. Its own juce::Timer
    ticks at the finest running interval and stops when no PulseTimer runs.

    While a window's vertical blank drives it (advanceFromVBlank(), see
    PulseVBlankDriver) it has no need of its own pace: the timers are called
    from the vblank, and its own timer slows to watchdogIntervalMs until no
    vblank has come for drivenWindowMs, when it takes its normal pace back.
    Several windows may drive it at once: an advance within a millisecond of
    the previous one does nothing.

    A callback runs with the clock unlocked, so that it may start and stop
    timers; the clock remembers which timer it is calling and on which
    thread, so that stopping that timer anywhere else waits for the call to
    return (see PulseTimer).

    Lifetime: made by its first user (getInstance()) and never destroyed, so
    it lives as long as the library. A round may be entered at any moment
    (the framework's timer thread has already picked the clock's timer, a
    window's vblank is on its way) on the message thread while a host's
    thread lets go of the last timer of the process: the round then finds an
    empty clock, never a freed one, and no thread ever waits for a round
    while it frees the clock. The framework's rule for its timers still
    holds, as its own timer is stopped whenever no PulseTimer runs: every
    owner stops its timers before it goes, so the framework finds the
    clock's timer stopped when it shuts down (and a new start after a
    restart of the framework begins afresh).

    Thread contract: advance() and advanceFromVBlank() on the message thread;
    getInstance() and the accessors on any thread. setTimeSource() and
    setRoundEntrySeam() are test seams (message thread, while no round runs
    and no timer runs on another thread; a test takes them back before it
    ends, as the clock outlives it). The time source is called on every
    thread that starts or stops a timer, with the clock's lock held.
*/
class PulseClock : private juce::Timer
{
public:
    static constexpr int watchdogIntervalMs = 500;
    static constexpr double drivenWindowMs = 50.0;

    /** The process's clock, made on the first call (on any thread). */
    static PulseClock& getInstance();

    /** One round: calls every running timer that is due. */
    void advance();

    /** One round from a window's vertical blank. */
    void advanceFromVBlank();

    /** The pace of the clock's own timer, ms (0 when stopped). */
    int getOwnInterval() const noexcept { return getTimerInterval(); }

    /** How many rounds have called at least one timer. */
    int64_t getRoundCount() const noexcept { return rounds.load (std::memory_order_relaxed); }

    /** How many threads wait in stopTimer() (or a destructor) for a running
        callback to return. */
    int getThreadsWaitingForACall() const noexcept { return waitingForACall.load (std::memory_order_acquire); }

    /** Where the clock reads the time (ms); empty restores the real one. */
    void setTimeSource (std::function<double()> source);

    /** Runs on the round's thread as each round is entered, before it takes
        the clock's lock; empty removes it. */
    void setRoundEntrySeam (std::function<void()> seam);

private:
    friend class PulseTimer;

    PulseClock() = default;
    ~PulseClock() override = default; // never runs: the clock lives as long as the library

    /** Whether stopping a timer waits for its callback running on another thread. */
    enum class RunningCall
    {
        waitForIt,
        leaveIt
    };

    void timerCallback() override;
    void start (PulseTimer& timer, int intervalMs);
    void stop (PulseTimer& timer, RunningCall runningCall);
    void runRound (double now);
    void retune (double now);
    double now() const;

    std::mutex lock;
    std::condition_variable callReturned; // notified under the lock
    std::vector<PulseTimer*> timers;      // a slot empties while a round runs
    PulseTimer* calling = nullptr;        // the timer whose callback runs now
    std::thread::id roundThread;          // where the round runs, while it runs
    std::function<double()> timeSource;
    std::function<void()> roundEntrySeam;
    double lastAdvanceAt = -1.0e9;
    double lastVBlankAt = -1.0e9;
    int finest = 0; // the finest running interval, ms
    bool inRound = false;
    bool emptiedInRound = false;
    std::atomic<int64_t> rounds{0};
    std::atomic<int> waitingForACall{0};

    JUCE_DECLARE_NON_COPYABLE (PulseClock)
};

/**
    A message-thread timer with juce::Timer's shape whose callbacks all come
    from one shared clock (PulseClock): every PulseTimer of the process that
    is due when the clock ticks is called in that same message. Many timers
    at different intervals therefore cost the framework's timer thread one
    wake-up per tick, not one per timer and phase.

    Semantics follow juce::Timer: start, restart or stop from inside a
    callback; a timer stopped or destroyed during a round (by another
    timer's callback or another thread) is not called again once that call
    returns. The average rate is kept: each call moves the due time on by
    one interval, and a timer that fell more than an interval behind starts
    again from now. A timer due between two rounds is called in the nearer.

    Unlike juce::Timer, stopTimer() on a thread other than the round's
    returns only once a callback of this timer that is running there has
    returned, and no call follows: an object may stop its timer on a host's
    thread and then go. On the round's own thread (inside this or another
    timer's callback) it never waits. A subclass that owns state the
    callback reads stops the timer in its own destructor, before that state
    goes: the base class's destructor stops it too, but only after the
    subclass's members are gone.

    Thread contract: timerCallback() on the message thread only.
    startTimer(), startTimerHz(), stopTimer() and destruction on any thread
    (they take the clock's lock, which is free while a callback runs;
    stopTimer() and destruction may wait for the timer's running callback,
    so the callback must never wait for the thread that stops it).
    isTimerRunning() and getTimerInterval() on any thread.
*/
class PulseTimer
{
public:
    PulseTimer();
    virtual ~PulseTimer();

    virtual void timerCallback() = 0;

    /** Runs every intervalMs from now (a running timer restarts its count). */
    void startTimer (int intervalMs) noexcept;
    void startTimerHz (int hz) noexcept;
    void stopTimer() noexcept;

    bool isTimerRunning() const noexcept { return pulseInterval.load (std::memory_order_acquire) > 0; }
    int getTimerInterval() const noexcept { return pulseInterval.load (std::memory_order_acquire); }

protected:
    /** As stopTimer(), but never waits for a callback of this timer running
        on another thread: it may still be running when this returns. Only
        for a timer that is never destroyed (one that lives as long as the
        library), which may then stop while holding a lock its own callback
        takes. */
    void stopTimerWithoutWaiting() noexcept;

private:
    friend class PulseClock;

    PulseClock& pulseClock = PulseClock::getInstance();
    std::atomic<int> pulseInterval{0};
    double pulseDue = 0.0; // guarded by the clock's lock

    JUCE_DECLARE_NON_COPYABLE (PulseTimer)
};
