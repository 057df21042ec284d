#include "common/PulseTimer.h"
#include "support/HangWatchdog.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
    struct PulseThreadsProbe : PulseTimer
    {
        ~PulseThreadsProbe() override { stopTimer(); }

        std::atomic<int> calls{0};
        void timerCallback() override { calls.fetch_add (1); }
    };

    /** Waits for a condition another thread makes true; false when it never
        did within the bound (a guard against a hang, not a timing check). */
    template <typename Condition>
    bool pulseThreadsAwait (Condition&& done)
    {
        const auto end = juce::Time::getMillisecondCounter() + 30000;

        while (!done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            std::this_thread::yield();
        }

        return true;
    }

    /** A timer whose callback runs a test's code, and which stops in its own
        destructor, before its members go, as every timer that owns state does. */
    struct PulseThreadsHeld : PulseTimer
    {
        ~PulseThreadsHeld() override { stopTimer(); }

        std::function<void()> onCall;
        std::atomic<int>* calls = nullptr;
        std::string note = "made";

        void timerCallback() override
        {
            calls->fetch_add (1);
            onCall();
        }
    };

    /** A hook that runs once when a round is entered on the message thread,
        before the round takes the clock's lock. The clock outlives the
        test: the seam goes at the end. */
    struct PulseThreadsRoundEntry
    {
        PulseClock& clock = PulseClock::getInstance();
        std::function<void()> hook;
        bool armed = false;

        PulseThreadsRoundEntry()
        {
            clock.setRoundEntrySeam ([this]
                                     {
                                         if (std::exchange (armed, false))
                                             hook(); });
        }

        ~PulseThreadsRoundEntry() { clock.setRoundEntrySeam ({}); }
    };
} // namespace

TEST (PulseTimerThreads, TimersStartedStoppedAndDestroyedOnOtherThreadsWhileRoundsRun)
{
    PulseThreadsProbe steady;
    steady.startTimer (1);

    std::atomic<bool> done{false};
    std::vector<std::thread> workers;

    for (int w = 0; w < 2; ++w)
        workers.emplace_back ([&done]
                              {
                                  for (int i = 0; i < 300; ++i)
                                  {
                                      auto probe = std::make_unique<PulseThreadsProbe>();
                                      probe->startTimer (1 + i % 3);
                                      probe->stopTimer();
                                      probe->startTimer (1);
                                      std::this_thread::yield();
                                  }

                                  done.store (true); });

    // Rounds run on the message thread meanwhile.
    const int before = steady.calls.load();
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return done.load() && steady.calls.load() > before + 3; }));

    for (auto& worker : workers)
        worker.join();

    // A timer started on a worker and left running is called here.
    auto started = std::make_unique<PulseThreadsProbe>();
    std::thread ([&]
                 { started->startTimer (5); })
        .join();
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return started->calls.load() >= 2; }));
    std::thread ([&]
                 { started.reset(); })
        .join();
}

TEST (PulseTimerThreads, DestroyedOnAnotherThreadWhileItsCallbackRunsWaitsForItAndIsNeverCalledAgain)
{
    auto& clock = PulseClock::getInstance();
    std::atomic<int> calls{0};
    std::vector<std::string> events; // written in turn: the callback, then the destroyer
    std::atomic<bool> destroyed{false};
    std::thread destroyer;
    auto held = std::make_unique<PulseThreadsHeld>();
    auto* const raw = held.get();
    held->calls = &calls;

    // The first call holds the message thread inside the callback until the
    // other thread is waiting in the timer's destruction, and uses its
    // members after that: they are still there.
    held->onCall = [&]
    {
        if (calls.load() > 1)
            return;

        events.push_back ("callback entered");
        destroyer = std::thread ([&]
                                 {
                                     held.reset();
                                     events.push_back ("destroyed");
                                     destroyed.store (true); });

        EXPECT_TRUE (pulseThreadsAwait ([&]
                                        { return clock.getThreadsWaitingForACall() == 1; }));
        EXPECT_FALSE (destroyed.load());
        raw->note = "still whole"; // its members are there while its destruction waits
        events.push_back ("callback returns");
    };

    raw->startTimer (1);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return destroyed.load(); },
                                             30000));
    destroyer.join();
    EXPECT_EQ (events, (std::vector<std::string>{"callback entered", "callback returns", "destroyed"}));
    EXPECT_EQ (clock.getThreadsWaitingForACall(), 0);

    // Rounds go on without it.
    PulseThreadsProbe steady;
    steady.startTimer (1);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return steady.calls.load() >= 3; }));
    EXPECT_EQ (calls.load(), 1);
}

TEST (PulseTimerThreads, CallbacksThatStopOrDestroyTimersOnTheRoundsOwnThreadNeverWait)
{
    std::atomic<int> selfCalls{0}, killerCalls{0}, victimCalls{0};
    auto self = std::make_unique<PulseThreadsHeld>();
    auto victim = std::make_unique<PulseThreadsHeld>();
    PulseThreadsHeld killer;
    self->calls = &selfCalls;
    victim->calls = &victimCalls;
    killer.calls = &killerCalls;

    // One destroys itself from its own callback; another, from its own, stops
    // itself and destroys a third.
    self->onCall = [&]
    {
        self->stopTimer();
        self.reset();
    };
    victim->onCall = [] {};
    killer.onCall = [&]
    {
        killer.stopTimer();
        victim.reset();
    };

    // The killer starts before its victim, so it is due in every round the
    // victim is, and called first: the victim is never called.
    self->startTimer (1);
    killer.startTimer (1);
    victim->startTimer (1);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return self == nullptr && victim == nullptr; },
                                             30000));
    EXPECT_EQ (selfCalls.load(), 1);
    EXPECT_EQ (killerCalls.load(), 1);
    EXPECT_EQ (victimCalls.load(), 0);
    EXPECT_FALSE (killer.isTimerRunning());
}

TEST (PulseTimerThreads, TheLastTimerGoesOnAnotherThreadAfterARoundWasEnteredAndTheRoundFindsTheClockWhole)
{
    const testing_support::HangWatchdog watchdog ("the last timer destroyed under an entered round");
    auto& clock = PulseClock::getInstance();
    ASSERT_EQ (clock.getOwnInterval(), 0) << "another timer runs: the probe would not be the last";

    // A round entered from the clock's own timer (the framework calls it),
    // and one entered from a window's vblank.
    for (const bool fromVBlank : {false, true})
    {
        PulseThreadsRoundEntry entry;
        std::atomic<int> calls{0};
        auto last = std::make_unique<PulseThreadsHeld>();
        last->calls = &calls;
        last->onCall = [] {};
        std::thread destroyer;
        std::atomic<bool> destroyerReturned{false};
        bool hookReturned = false;

        // The round has been entered and holds nothing: the last timer
        // of the process goes on another thread, which returns before the
        // round goes on.
        entry.hook = [&]
        {
            destroyer = std::thread ([&]
                                     {
                                         last.reset();
                                         destroyerReturned.store (true); });
            EXPECT_TRUE (pulseThreadsAwait ([&]
                                            { return destroyerReturned.load(); }))
                << "the destroying thread waits for the round";
            hookReturned = true;
        };

        last->startTimer (1);
        entry.armed = true;

        if (fromVBlank)
            clock.advanceFromVBlank();

        // The round returns: the loop goes on past the message that ran it.
        const bool roundReturned = testing_support::pumpUntil ([&]
                                                               { return hookReturned; },
                                                               30000);

        if (destroyer.joinable())
            destroyer.join();

        ASSERT_TRUE (roundReturned) << (fromVBlank ? "vblank" : "own timer");
        EXPECT_EQ (calls.load(), 0) << "called after it went";
        EXPECT_EQ (clock.getOwnInterval(), 0) << "the clock's timer runs on with no timer left";
    }

    // Rounds go on with a new timer.
    PulseThreadsProbe next;
    next.startTimer (1);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return next.calls.load() >= 3; }));
}
