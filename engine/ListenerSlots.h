#pragma once

#include <array>
#include <atomic>
#include <thread>

// A fixed-capacity set of listener pointers that can be notified from any
// thread (the audio thread included) while listeners are added and removed on
// another thread. Notifying never allocates and never locks.
//
// remove() guarantees that once it returns no notification on another thread
// is still inside a call to the removed listener: it clears the slot and then
// yields until the callers that had already picked the listener up are done.
// A listener may remove itself (or another) from inside its own callback; the
// calls in flight on the removing thread are not waited for.
//
// Thread contract: add() and remove() from one thread at a time (the message
// thread); call() from any thread, concurrently. Nothing here allocates.
template <typename ListenerType, int capacity>
class ListenerSlots
{
public:
    ListenerSlots() = default;
    ListenerSlots (const ListenerSlots&) = delete;
    ListenerSlots& operator= (const ListenerSlots&) = delete;

    // Adds a listener once. Returns false when it is null or the set is full.
    bool add (ListenerType* listener) noexcept
    {
        if (listener == nullptr)
            return false;

        if (contains (listener))
            return true;

        for (auto& slot : slots)
        {
            ListenerType* expected = nullptr;

            if (slot.listener.compare_exchange_strong (expected, listener))
                return true;
        }

        return false;
    }

    void remove (ListenerType* listener) noexcept
    {
        if (listener == nullptr)
            return;

        const auto self = std::this_thread::get_id();

        for (auto& slot : slots)
        {
            ListenerType* expected = listener;

            if (slot.listener.compare_exchange_strong (expected, nullptr))
                while (slot.hasCallersOtherThan (self))
                    std::this_thread::yield();
        }
    }

    bool contains (ListenerType* listener) const noexcept
    {
        if (listener == nullptr)
            return false;

        for (auto& slot : slots)
            if (slot.listener.load() == listener)
                return true;

        return false;
    }

    int size() const noexcept
    {
        int n = 0;

        for (auto& slot : slots)
            if (slot.listener.load() != nullptr)
                ++n;

        return n;
    }

    // Calls callback (ListenerType&) for every listener present.
    template <typename Callback>
    void call (Callback&& callback) noexcept
    {
        const auto self = std::this_thread::get_id();

        for (auto& slot : slots)
        {
            if (slot.listener.load() == nullptr)
                continue;

            const int entry = slot.enter (self);

            if (auto* listener = slot.listener.load())
                callback (*listener);

            slot.leave (entry);
        }
    }

private:
    // Each slot records which threads are inside a call to its listener. A
    // few named entries cover the threads that notify at once; any further
    // callers are counted anonymously and always waited for.
    struct Slot
    {
        static constexpr int namedCallers = 4;

        std::atomic<ListenerType*> listener{nullptr};
        std::array<std::atomic<std::thread::id>, namedCallers> callers{};
        std::atomic<int> anonymousCallers{0};

        int enter (std::thread::id self) noexcept
        {
            for (int i = 0; i < namedCallers; ++i)
            {
                std::thread::id none;

                if (callers[(size_t) i].compare_exchange_strong (none, self))
                    return i;
            }

            anonymousCallers.fetch_add (1);
            return -1;
        }

        void leave (int entry) noexcept
        {
            if (entry >= 0)
                callers[(size_t) entry].store (std::thread::id());
            else
                anonymousCallers.fetch_sub (1);
        }

        bool hasCallersOtherThan (std::thread::id self) const noexcept
        {
            if (anonymousCallers.load() > 0)
                return true;

            for (auto& c : callers)
            {
                const auto id = c.load();

                if (id != std::thread::id() && id != self)
                    return true;
            }

            return false;
        }
    };

    std::array<Slot, (size_t) capacity> slots;
};
