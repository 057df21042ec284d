#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

/**
    Which thread is the message thread, asked the moment it matters. Under a
    Linux VST3 host the message thread moves: JUCE's wrapper runs its own
    until an editor attaches the host's run loop, and takes over again when
    the last editor closes, and hosts make the processor on a thread of their
    own. So no answer is kept: a yes always comes from JUCE
    (`MessageManager::existsAndIsCurrentThread`, which the wrapper keeps up
    to date). JUCE's check takes a mutex, which the audio thread must not, so
    two things answer "no" without it:

    - the audio thread marks itself for the length of each processBlock
      (`AudioScope`): whatever thread renders, it renders as the audio thread;
    - a thread that has rendered audio is not the message thread while the
      message thread's own rounds (`noteMessageThreadRound`, the shared timer
      clock) or JUCE's yes were last seen on another thread. That covers what
      a host does on its audio thread between blocks (automation). Should the
      message thread move onto a thread that once rendered, that thread hears
      "no" until the next round there: its work waits for that round, on the
      same thread, and is never done twice nor deferred for ever.

    Thread contract: every function on any thread; `isCurrent` takes JUCE's
    lock only off the audio thread; the rest is lock-free and wait-free.
*/
namespace MessageThread
{
    namespace detail
    {
        struct ThreadMarks
        {
            int audioDepth = 0;            // inside processBlock
            bool hasRenderedAudio = false; // ran processBlock at least once
        };

        inline ThreadMarks& marks() noexcept
        {
            static thread_local ThreadMarks threadMarks;
            return threadMarks;
        }

        /** The thread on which the message thread was last seen working. */
        inline std::atomic<juce::Thread::ThreadID>& lastSeen() noexcept
        {
            static std::atomic<juce::Thread::ThreadID> id{nullptr};
            return id;
        }
    } // namespace detail

    /** Marks the calling thread as the audio thread while alive: put it
        around everything a processBlock does. */
    class AudioScope
    {
    public:
        AudioScope() noexcept
        {
            auto& m = detail::marks();
            ++m.audioDepth;
            m.hasRenderedAudio = true;
        }

        ~AudioScope() { --detail::marks().audioDepth; }

        AudioScope (const AudioScope&) = delete;
        AudioScope& operator= (const AudioScope&) = delete;
    };

    /** True inside a processBlock on the calling thread. */
    inline bool isAudioThread() noexcept
    {
        return detail::marks().audioDepth > 0;
    }

    /** Called by the message thread's timer rounds: the message thread works here. */
    inline void noteMessageThreadRound() noexcept
    {
        detail::lastSeen().store (juce::Thread::getCurrentThreadId(), std::memory_order_release);
    }

    /** True on the message thread, as JUCE knows it now. */
    inline bool isCurrent() noexcept
    {
        const auto& m = detail::marks();

        if (m.audioDepth > 0)
            return false;

        const auto self = juce::Thread::getCurrentThreadId();

        if (m.hasRenderedAudio)
        {
            const auto seen = detail::lastSeen().load (std::memory_order_acquire);

            if (seen != nullptr && seen != self)
                return false;
        }

        if (!juce::MessageManager::existsAndIsCurrentThread())
            return false;

        detail::lastSeen().store (self, std::memory_order_release);
        return true;
    }
} // namespace MessageThread
