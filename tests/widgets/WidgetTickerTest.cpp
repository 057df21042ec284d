/*
 * Tests the shared WidgetTicker timer with a probe client that counts its ticks and reports busy
 * or quiet through onTick. The ticker runs at activeInterval while clients report work. It drops
 * to restingInterval after quietTicksBeforeResting quiet ticks. A change reported by a client, or
 * a wake call made on the message thread, restores the active pace. With no clients the interval
 * is 0 and no ticks arrive. A second test removes and adds clients from inside a tick.
 */
#include "widgets/WidgetTicker.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace
{
    struct TickerProbe : WidgetTicker::Client
    {
        // Returning false by default means a fresh probe reports no work and lets the ticker rest.
        std::function<bool()> onTick = []
        { return false; };
        int ticks = 0;

        bool tick() override
        {
            ++ticks;
            return onTick();
        }

        using WidgetTicker::Client::wakeTicker;
        using WidgetTicker::Client::wakeTickerIfOnMessageThread;
    };
} // namespace

TEST (WidgetTicker, RestsAfterQuietTicksWakesForTheMessageThreadOnlyAndStopsWithoutClients)
{
    // SharedResourcePointer gives every holder in the process the same ticker instance. Clients
    // register with that instance.
    juce::SharedResourcePointer<WidgetTicker> ticker;
    {
        TickerProbe probe;
        bool busy = true;
        probe.onTick = [&]
        { return busy; };

        EXPECT_EQ (ticker->getInterval(), WidgetTicker::activeInterval);
        // Waiting for twice the quiet count while busy gives the ticker more than enough ticks to
        // have rested, if it wrongly did so.
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return probe.ticks >= 2 * WidgetTicker::quietTicksBeforeResting; },
                                                 20000));
        EXPECT_EQ (ticker->getInterval(), WidgetTicker::activeInterval) << "a busy client keeps the pace";

        busy = false;
        const int quietFrom = probe.ticks;
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return ticker->getInterval() == WidgetTicker::restingInterval; },
                                                 20000));
        // Resting may begin only after at least quietTicksBeforeResting quiet ticks have run since
        // the client went quiet.
        EXPECT_GE (probe.ticks - quietFrom, WidgetTicker::quietTicksBeforeResting);

        // Another thread (the audio thread's listener) never touches the timer.
        std::thread other ([&]
                           { probe.wakeTickerIfOnMessageThread(); });
        other.join();
        EXPECT_EQ (ticker->getInterval(), WidgetTicker::restingInterval);

        // On the message thread the wake takes effect at once, with no need to pump the loop.
        probe.wakeTickerIfOnMessageThread();
        EXPECT_EQ (ticker->getInterval(), WidgetTicker::activeInterval);

        // A client reporting a change while resting brings the pace back.
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return ticker->getInterval() == WidgetTicker::restingInterval; },
                                                 20000));
        busy = true;
        // The resting timer still ticks, and the first tick that returns true switches back to the
        // active interval.
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return ticker->getInterval() == WidgetTicker::activeInterval; }));

        // Unregistering the only client stops the timer. The 100 pumped loop iterations that
        // follow must add no ticks.
        probe.setTicking (false);
        EXPECT_EQ (ticker->getInterval(), 0) << "no client, no timer";
        const int ticksOut = probe.ticks;
        testing_support::runMessageLoop (100);
        EXPECT_EQ (probe.ticks, ticksOut);

        probe.setTicking (true);
        EXPECT_EQ (ticker->getInterval(), WidgetTicker::activeInterval);
    }
    // Destroying the probe unregisters it, which leaves no clients and no timer.
    EXPECT_EQ (ticker->getNumClients(), 0);
    EXPECT_EQ (ticker->getInterval(), 0);
}

// doomed's onTick is set through a raw pointer taken before the round starts. If the ticker still
// called the destroyed client, the test would record a failure instead of ending silently.
TEST (WidgetTicker, ClientsMayComeAndGoInsideARound)
{
    juce::SharedResourcePointer<WidgetTicker> ticker;
    auto first = std::make_unique<TickerProbe>();
    auto doomed = std::make_unique<TickerProbe>();
    std::unique_ptr<TickerProbe> added;
    auto* doomedAddress = doomed.get();

    // The first client's tick destroys the second and creates a third, as a
    // tick that closes or opens a page would.
    first->onTick = [&]
    {
        doomed.reset();
        if (added == nullptr)
            added = std::make_unique<TickerProbe>();
        return false;
    };
    doomedAddress->onTick = [&]
    {
        ADD_FAILURE() << "a destroyed client was ticked";
        return false;
    };

    // added must be ticked twice, which proves that a client created during a round joins the
    // later rounds.
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return added != nullptr && added->ticks >= 2; }));
    // The two remaining clients are first and added; doomed was removed when it was destroyed.
    EXPECT_EQ (ticker->getNumClients(), 2);

    added.reset();
    first.reset();
    EXPECT_EQ (ticker->getNumClients(), 0);
}
