#pragma once

#include "common/GatedAsyncUpdater.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <utility>

/**
    The one road by which the engine and the processor post work to the
    message thread, counted per thread so that a test can show that a thread
    (the audio thread above all) never posts. A post takes a lock and may
    allocate in JUCE 7 on Linux; the audio thread raises atomic flags instead
    (PolledAsyncUpdater, the processor's request timers).

    Thread contract: any thread but the audio thread.
*/
namespace MessagePosts
{
    /** Posts made by the calling thread so far. */
    inline int& postsOnThisThread() noexcept
    {
        static thread_local int posts = 0;
        return posts;
    }

    inline void countPost() noexcept { ++postsOnThisThread(); }

    /** juce::MessageManager::callAsync, counted. */
    template <typename Function>
    bool callAsync (Function&& function)
    {
        countPost();
        return juce::MessageManager::callAsync (std::forward<Function> (function));
    }
} // namespace MessagePosts

/** GatedAsyncUpdater whose trigger is counted as a post. Not for the audio
    thread. A derived class calls stopUpdates() first in its destructor. */
class CountedAsyncUpdater : public GatedAsyncUpdater
{
public:
    void triggerAsyncUpdate()
    {
        MessagePosts::countPost();
        GatedAsyncUpdater::triggerAsyncUpdate();
    }
};
