#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class PulseTimer;

/**
    The one clock behind every PulseTimer (shared by all of them, created with
    the first and destroyed with the last). Its own juce::Timer ticks at the
    finest running interval and stops when no PulseTimer runs.

    While a window's vertical blank drives it (advanceFromVBlank(), see
    PulseVBlankDriver) it has no need of its own pace: the timers are called
    from the vblank, and its own timer slows to watchdogIntervalMs until no
    vblank has come for drivenWindowMs, when it takes its normal pace back.
    Several windows may drive it at once: an advance within a millisecond of
    the previous one does nothing.

    Thread contract: advance() and advanceFromVBlank() on the message thread;
    the accessors on any thread. setTimeSource() is a test seam (message
    thread, no timer running on another thread).
*/
class PulseClock : private juce::Timer
{
public:
    static constexpr int watchdogIntervalMs = 500;
    static constexpr double drivenWindowMs = 50.0;

    PulseClock();
    ~PulseClock() override;

    /** One round: calls every running timer that is due. */
    void advance();

    /** One round from a window's vertical blank. */
    void advanceFromVBlank();

    /** The pace of the clock's own timer, ms (0 when stopped). */
    int getOwnInterval() const noexcept { return getTimerInterval(); }

    /** How many rounds have called at least one timer. */
    int64_t getRoundCount() const noexcept { return rounds.load (std::memory_order_relaxed); }

    /** Where the clock reads the time (ms); empty restores the real one. */
    void setTimeSource (std::function<double()> source);

private:
    friend class PulseTimer;

    void timerCallback() override;
    void start (PulseTimer& timer, int intervalMs);
    void stop (PulseTimer& timer);
    void runRound (double now);
    void retune (double now);
    double now() const;

    juce::CriticalSection lock;
    std::vector<PulseTimer*> timers; // a slot empties while a round runs
    std::function<double()> timeSource;
    double lastAdvanceAt = -1.0e9;
    double lastVBlankAt = -1.0e9;
    int finest = 0; // the finest running interval, ms
    bool inRound = false;
    bool emptiedInRound = false;
    std::atomic<int64_t> rounds{0};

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

    Thread contract: timerCallback() on the message thread only.
    startTimer(), startTimerHz(), stopTimer() and destruction on any thread
    (they take the clock's lock, which is free while a callback runs); as
    with juce::Timer, a callback already running on the message thread is
    not waited for, so a timer destroyed on another thread must not be in
    its own callback. isTimerRunning() and getTimerInterval() on any thread.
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

private:
    friend class PulseClock;

    juce::SharedResourcePointer<PulseClock> pulseClock;
    std::atomic<int> pulseInterval{0};
    double pulseDue = 0.0; // guarded by the clock's lock

    JUCE_DECLARE_NON_COPYABLE (PulseTimer)
};
