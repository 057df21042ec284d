#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

/**
    Which thread is the message thread, asked without a lock. JUCE's own check
    (`MessageManager::existsAndIsCurrentThread`, `isThisTheMessageThread`)
    takes a mutex in JUCE 7, so code the audio thread reaches compares the
    calling thread with an id stored here once, on the message thread.

    Thread contract: `remember` on any thread but the audio thread (it asks
    JUCE, which locks; objects made on the message thread call it when they
    are made); `isCurrent` on any thread, lock-free and wait-free.
*/
namespace MessageThread
{
    inline std::atomic<juce::Thread::ThreadID>& storedId() noexcept
    {
        static std::atomic<juce::Thread::ThreadID> id{nullptr};
        return id;
    }

    /** Stores the calling thread's id when it is the message thread. */
    inline void remember()
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            storedId().store (juce::Thread::getCurrentThreadId(), std::memory_order_release);
    }

    /** True on the message thread once it was remembered. */
    inline bool isCurrent() noexcept
    {
        const auto id = storedId().load (std::memory_order_acquire);
        return id != nullptr && id == juce::Thread::getCurrentThreadId();
    }
} // namespace MessageThread
