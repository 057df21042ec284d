// Thread contract: see the header.

#include "PulseTimer.h"

#include "MessageThread.h"

#include <algorithm>

//==============================================================================
PulseTimer::PulseTimer() = default;

PulseTimer::~PulseTimer()
{
    stopTimer();
}

void PulseTimer::startTimer (int intervalMs) noexcept
{
    pulseClock.start (*this, std::max (1, intervalMs));
}

void PulseTimer::startTimerHz (int hz) noexcept
{
    if (hz > 0)
        startTimer (1000 / hz);
    else
        stopTimer();
}

void PulseTimer::stopTimer() noexcept
{
    pulseClock.stop (*this, PulseClock::RunningCall::waitForIt);
}

void PulseTimer::stopTimerWithoutWaiting() noexcept
{
    pulseClock.stop (*this, PulseClock::RunningCall::leaveIt);
}

//==============================================================================
PulseClock& PulseClock::getInstance()
{
    // Never deleted: a round entered on the message thread while a host's
    // thread lets go of the last timer must find the clock there, and
    // nothing that frees it can wait for a round. Reachable to the end, so
    // no leak checker counts it.
    static auto* const clock = new PulseClock();
    return *clock;
}

double PulseClock::now() const
{
    return timeSource != nullptr ? timeSource() : juce::Time::getMillisecondCounterHiRes();
}

void PulseClock::setTimeSource (std::function<double()> source)
{
    const std::scoped_lock sl (lock);
    timeSource = std::move (source);
    lastAdvanceAt = lastVBlankAt = -1.0e9;
}

void PulseClock::setRoundEntrySeam (std::function<void()> seam)
{
    roundEntrySeam = std::move (seam);
}

void PulseClock::timerCallback()
{
    advance();
}

void PulseClock::advance()
{
    runRound (now());
}

void PulseClock::advanceFromVBlank()
{
    const auto t = now();

    {
        const std::scoped_lock sl (lock);
        lastVBlankAt = t;
    }

    runRound (t);
}

void PulseClock::start (PulseTimer& timer, int intervalMs)
{
    const std::scoped_lock sl (lock);
    const auto t = now();
    timer.pulseInterval.store (intervalMs, std::memory_order_release);
    timer.pulseDue = t + intervalMs;

    if (std::find (timers.begin(), timers.end(), &timer) == timers.end())
        timers.push_back (&timer);

    retune (t);
}

void PulseClock::stop (PulseTimer& timer, RunningCall runningCall)
{
    std::unique_lock sl (lock);
    timer.pulseInterval.store (0, std::memory_order_release);

    if (const auto found = std::find (timers.begin(), timers.end(), &timer); found != timers.end())
    {
        // During a round the slot only empties: the round goes on by index,
        // and drops the empty slots at its end.
        if (inRound)
        {
            *found = nullptr;
            emptiedInRound = true;
        }
        else
        {
            timers.erase (found);
        }

        retune (now());
    }

    // The slot is empty now, so no call follows; one already running on the
    // round's thread ends before the timer may go. On that thread itself
    // (a callback stopping or destroying its own timer or another) there is
    // nothing to wait for; nor for a timer that never goes.
    if (runningCall == RunningCall::waitForIt && calling == &timer && roundThread != std::this_thread::get_id())
    {
        waitingForACall.fetch_add (1, std::memory_order_acq_rel);
        callReturned.wait (sl, [this, &timer]
                           { return calling != &timer; });
        waitingForACall.fetch_sub (1, std::memory_order_acq_rel);
    }
}

void PulseClock::runRound (double t)
{
    // Rounds run on the message thread, wherever it is now.
    MessageThread::noteMessageThreadRound();

    if (roundEntrySeam != nullptr)
        roundEntrySeam();

    // The clock never goes, so a round needs no hold on it: the last timer
    // may go at any moment of it, on any thread, in a callback or not.
    std::unique_lock sl (lock);

    // Another window's vblank (or the own timer) has just run this round.
    if (t - lastAdvanceAt < 1.0 || inRound)
        return;

    // A timer due nearer this round than the next is called now: half the
    // gap since the last round (the likely gap to the next), at most half
    // the finest interval.
    const double early = std::min ((double) finest, t - lastAdvanceAt) * 0.5;
    lastAdvanceAt = t;
    inRound = true;
    roundThread = std::this_thread::get_id();
    bool called = false;

    // By index: a callback may start timers (they are due an interval on).
    for (size_t i = 0; i < timers.size(); ++i)
    {
        auto* timer = timers[i];

        if (timer == nullptr || timer->pulseDue > t + early)
            continue;

        const auto period = timer->pulseInterval.load (std::memory_order_relaxed);
        const auto next = timer->pulseDue + period;
        timer->pulseDue = next > t ? next : t + period;
        called = true;

        // Unlocked while the callback runs, as the framework's timers are; a
        // thread that stops this timer meanwhile waits for the call to return.
        calling = timer;
        sl.unlock();
        timer->timerCallback(); // may destroy the timer: not touched after
        sl.lock();
        calling = nullptr;
        callReturned.notify_all();
    }

    inRound = false;
    roundThread = {};

    if (emptiedInRound)
    {
        timers.erase (std::remove (timers.begin(), timers.end(), nullptr), timers.end());
        emptiedInRound = false;
    }

    if (called)
        rounds.fetch_add (1, std::memory_order_relaxed);

    retune (now());
}

void PulseClock::retune (double t)
{
    int finestInterval = 0;

    for (const auto* timer : timers)
        if (timer != nullptr)
            if (const auto period = timer->pulseInterval.load (std::memory_order_relaxed); period > 0)
                finestInterval = finestInterval == 0 ? period : std::min (finestInterval, period);

    finest = finestInterval;

    if (finestInterval == 0)
    {
        stopTimer();
        return;
    }

    const bool driven = t - lastVBlankAt < drivenWindowMs;
    const auto wanted = driven ? std::max (finestInterval, watchdogIntervalMs) : finestInterval;

    if (getTimerInterval() != wanted)
        startTimer (wanted);
}
