/*
 * Checks ListenerSlots, a fixed-capacity set of listener pointers. add accepts a pointer once and
 * refuses nullptr or a full set, and call runs a callable on each stored listener. remove waits
 * for a call running on another thread to finish before it returns, and later calls no longer
 * reach that listener.
 */
#include "engine/ListenerSlots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    struct Counter
    {
        std::atomic<int> calls{0};
        void hit() { ++calls; }
    };
} // namespace

TEST (ListenerSlots, AddsOnceAndRefusesWhenFull)
{
    ListenerSlots<Counter, 2> slots;
    Counter a, b, c;

    EXPECT_TRUE (slots.add (&a));
    // A second add of the same pointer still returns true but leaves size at 1.
    EXPECT_TRUE (slots.add (&a));
    EXPECT_EQ (slots.size(), 1);
    EXPECT_TRUE (slots.add (&b));
    // With capacity 2 the third distinct listener is refused.
    EXPECT_FALSE (slots.add (&c));
    EXPECT_FALSE (slots.add (nullptr));

    slots.call ([] (Counter& x)
                { x.hit(); });
    EXPECT_EQ (a.calls, 1);
    EXPECT_EQ (b.calls, 1);
    EXPECT_EQ (c.calls, 0);

    slots.remove (&a);
    EXPECT_FALSE (slots.contains (&a));
    // Removing a frees its slot for c.
    EXPECT_TRUE (slots.add (&c));
}

TEST (ListenerSlots, RemovalWaitsForACallInFlightOnAnotherThread)
{
    ListenerSlots<Counter, 4> slots;
    Counter listener;
    slots.add (&listener);

    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<bool> callFinished{false};

    std::thread notifier ([&]
                          { slots.call ([&] (Counter& c)
                                        {
                                              inside = true;

                                              while (! release)
                                                  std::this_thread::yield();

                                              c.hit();
                                              callFinished = true; }); });

    // Waits until the notifier is inside the callback, so the remove below meets a call in flight.
    while (!inside)
        std::this_thread::yield();

    // The callback is let go only after 50 ms, so a remove that did not wait would return before
    // callFinished is set.
    std::thread releaser ([&]
                          {
                              std::this_thread::sleep_for (std::chrono::milliseconds (50));
                              release = true; });

    slots.remove (&listener);
    EXPECT_TRUE (callFinished) << "remove returned while the listener was still being called";

    notifier.join();
    releaser.join();

    slots.call ([] (Counter& c)
                { c.hit(); });
    // Only the call in flight reached the listener; the call after removal did not.
    EXPECT_EQ (listener.calls, 1);
}
