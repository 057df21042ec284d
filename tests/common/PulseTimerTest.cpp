#include "common/PulseTimer.h"
#include "support/MessageLoop.h"
#include "widgets/PulseVBlankDriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
    struct PulseProbe : PulseTimer
    {
        std::function<void()> onCall = [] {};
        int calls = 0;

        void timerCallback() override
        {
            ++calls;
            onCall();
        }
    };

    /** Holds the shared clock on a time the test sets, and gives it back. */
    struct PulseManualTime
    {
        PulseClock& clock = PulseClock::getInstance();
        double now = 1000.0;

        PulseManualTime()
        {
            clock.setTimeSource ([this]
                                 { return now; });
        }

        ~PulseManualTime() { clock.setTimeSource ({}); }

        /** Moves the time on in steps, advancing the clock at each. */
        void stepThrough (double until, double step, bool fromVBlank = false)
        {
            while (now + step <= until + 0.001)
            {
                now += step;

                if (fromVBlank)
                    clock.advanceFromVBlank();
                else
                    clock.advance();
            }
        }
    };
} // namespace

TEST (PulseTimer, TimersOfDifferentIntervalsShareTheClocksRoundsAndKeepTheirAverageRate)
{
    PulseManualTime time;
    PulseProbe fast, middle, slow;
    fast.startTimer (10);
    middle.startTimer (20);
    slow.startTimerHz (20); // 50 ms
    EXPECT_EQ (time.clock.getOwnInterval(), 10);
    const auto roundsBefore = time.clock.getRoundCount();

    time.stepThrough (time.now + 1000.0, 10.0);
    EXPECT_EQ (fast.calls, 100);
    EXPECT_EQ (middle.calls, 50);
    EXPECT_EQ (slow.calls, 20);
    EXPECT_EQ (time.clock.getRoundCount() - roundsBefore, 100); // 170 calls in 100 rounds

    // Ticks that come a few ms late (a busy message thread) do not change
    // the average rate; a timer that fell far behind starts again from now.
    fast.calls = middle.calls = 0;
    const double jitter[]{3.0, 0.5, 4.0, 0.0, 2.0};
    const double base = time.now;

    for (int k = 1; k <= 100; ++k)
    {
        time.now = base + 10.0 * k + jitter[k % 5];
        time.clock.advance();
    }

    EXPECT_NEAR (fast.calls, 100, 1);
    EXPECT_NEAR (middle.calls, 50, 1);

    fast.calls = 0;
    time.now += 500.0; // the message thread was busy
    time.clock.advance();
    time.stepThrough (time.now + 100.0, 10.0);
    EXPECT_EQ (fast.calls, 11); // once for the gap, then at its pace
}

TEST (PulseTimer, StartStopAndDestroyFromCallbacksFollowTheFrameworksTimer)
{
    PulseManualTime time;
    auto victim = std::make_unique<PulseProbe>();
    PulseProbe before, killer, restarter;
    bool victimCalled = false;
    before.startTimer (10);
    killer.startTimer (10);
    victim->startTimer (10);
    restarter.startTimer (10);

    // All due in one round, in this order: what the killer stops or destroys
    // is not called after it, in this round or later.
    victim->onCall = [&]
    { victimCalled = true; };
    killer.onCall = [&]
    {
        before.stopTimer();
        victim.reset();
        killer.stopTimer();
    };
    restarter.onCall = [&]
    { restarter.startTimer (30); };

    time.stepThrough (time.now + 10.0, 10.0);
    EXPECT_EQ (before.calls, 1); // ran before the killer
    EXPECT_EQ (killer.calls, 1);
    EXPECT_FALSE (victimCalled);
    EXPECT_EQ (restarter.calls, 1);
    EXPECT_FALSE (before.isTimerRunning());
    EXPECT_FALSE (killer.isTimerRunning());
    EXPECT_EQ (restarter.getTimerInterval(), 30);
    EXPECT_EQ (time.clock.getOwnInterval(), 30); // the finest running one

    time.stepThrough (time.now + 60.0, 10.0);
    EXPECT_EQ (before.calls, 1);
    EXPECT_EQ (killer.calls, 1);
    EXPECT_EQ (restarter.calls, 3);

    // A timer due in the same round as the one that stops it, listed after it.
    PulseProbe later;
    later.startTimer (30);
    restarter.onCall = [&]
    { later.stopTimer(); };
    time.stepThrough (time.now + 30.0, 10.0);
    EXPECT_EQ (restarter.calls, 4);
    EXPECT_EQ (later.calls, 0);

    // With none running, the clock's own timer stops.
    restarter.stopTimer();
    EXPECT_EQ (time.clock.getOwnInterval(), 0);
}

TEST (PulseTimer, AVBlankDrivesTheTimersAndTheOwnTimerWatchesUntilTheVBlanksStop)
{
    PulseManualTime time;
    PulseProbe fast, slow;
    fast.startTimer (10);
    slow.startTimer (40);
    ASSERT_EQ (time.clock.getOwnInterval(), 10);

    // A 60 Hz display: the timers run in the vblank's message, the own
    // timer slows to the watchdog pace.
    time.stepThrough (time.now + 1000.0, 1000.0 / 60.0, true);
    EXPECT_EQ (time.clock.getOwnInterval(), PulseClock::watchdogIntervalMs);
    EXPECT_GE (fast.calls, 59);
    EXPECT_NEAR (slow.calls, 25, 2);

    // Two windows on the same vblank: the second advance does nothing.
    const auto rounds = time.clock.getRoundCount();
    time.now += 40.0;
    time.clock.advanceFromVBlank();
    time.clock.advanceFromVBlank();
    EXPECT_EQ (time.clock.getRoundCount(), rounds + 1);

    // The window closes: the watchdog's next tick takes the normal pace back.
    time.now += PulseClock::watchdogIntervalMs;
    time.clock.advance();
    EXPECT_EQ (time.clock.getOwnInterval(), 10);
}

TEST (PulseTimer, RunsFromTheMessageLoopAndAWindowsVBlankTakesOver)
{
    auto& clock = PulseClock::getInstance();
    PulseProbe fast, slow;
    fast.startTimer (10);
    slow.startTimer (30);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return slow.calls >= 3 && fast.calls >= 3; }));

    // Attached before the window is on screen, as the editor attaches it.
    juce::Component window;
    PulseVBlankDriver driver (window);
    window.setSize (50, 50);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return clock.getOwnInterval() == PulseClock::watchdogIntervalMs; }));
    const auto callsBefore = fast.calls;
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return fast.calls >= callsBefore + 5; }));

    window.removeFromDesktop();
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return clock.getOwnInterval() == 10; }));
    fast.stopTimer();
    slow.stopTimer();
    EXPECT_EQ (clock.getOwnInterval(), 0);
}
