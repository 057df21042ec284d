#pragma once

#include <juce_events/juce_events.h>

#include <thread>

#if !JUCE_MODAL_LOOPS_PERMITTED
namespace juce
{
    // The framework's own single-message pump (the one runDispatchLoopUntil
    // uses); declared here because the build leaves modal loops switched off.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
#endif

namespace testing_support
{
    /** The bound of a wait on work the program does for a test (a load, a
        take's end, a writer's outcome): generous, as it only matters when the
        work never comes. A loaded two-core machine, under a sanitizer, may
        take tens of seconds over what takes a moment alone. */
    constexpr int workBoundMilliseconds = 60000;

    /** Delivers the message thread's pending messages (asynchronous updates,
        change messages, timers) for about the given time. Call it on the test's
        main thread, which is JUCE's message thread. */
    inline void runMessageLoop (int milliseconds)
    {
#if JUCE_MODAL_LOOPS_PERMITTED
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
#else
        jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (juce::Time::getMillisecondCounter() < end)
            if (!juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
#endif
    }

    /** Delivers messages until `done` holds; false when it never did within the bound. */
    template <typename Condition>
    bool pumpUntil (Condition&& done, int timeoutMilliseconds = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

        while (!done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            runMessageLoop (1);
        }

        return true;
    }

    /** Waits, without delivering messages, until another thread's work makes
        `done` hold; false when it never did within the bound (a guard against
        a hang, not a timing). */
    template <typename Condition>
    bool spinUntil (Condition&& done, int timeoutMilliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

        while (!done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            std::this_thread::yield();
        }

        return true;
    }
} // namespace testing_support
