#pragma once

#include <array>
#include <atomic>
#include <cstddef>

// A fixed-size multi-producer, multi-consumer queue of small trivially
// copyable events (the bounded queue with per-cell sequence numbers). push()
// and pop() are lock-free and never allocate, so the audio thread can hand
// events to the message thread through it. A full queue refuses the event.
//
// Thread contract: push() and pop() from any threads at once.
template <typename Event, std::size_t capacity>
class BoundedEventQueue
{
    static_assert (capacity >= 2 && (capacity & (capacity - 1)) == 0, "capacity must be a power of two");

public:
    BoundedEventQueue() noexcept
    {
        for (std::size_t i = 0; i < capacity; ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    BoundedEventQueue (const BoundedEventQueue&) = delete;
    BoundedEventQueue& operator= (const BoundedEventQueue&) = delete;

    // Returns false when the queue is full.
    bool push (const Event& event) noexcept
    {
        auto pos = enqueuePosition.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& cell = cells[pos & mask];
            const auto sequence = cell.sequence.load (std::memory_order_acquire);
            const auto difference = (std::ptrdiff_t) sequence - (std::ptrdiff_t) pos;

            if (difference == 0)
            {
                if (enqueuePosition.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                {
                    cell.event = event;
                    cell.sequence.store (pos + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                return false;
            }
            else
            {
                pos = enqueuePosition.load (std::memory_order_relaxed);
            }
        }
    }

    // Returns false when no complete event is waiting.
    bool pop (Event& event) noexcept
    {
        auto pos = dequeuePosition.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& cell = cells[pos & mask];
            const auto sequence = cell.sequence.load (std::memory_order_acquire);
            const auto difference = (std::ptrdiff_t) sequence - (std::ptrdiff_t) (pos + 1);

            if (difference == 0)
            {
                if (dequeuePosition.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                {
                    event = cell.event;
                    cell.sequence.store (pos + capacity, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                return false;
            }
            else
            {
                pos = dequeuePosition.load (std::memory_order_relaxed);
            }
        }
    }

private:
    static constexpr std::size_t mask = capacity - 1;

    struct Cell
    {
        std::atomic<std::size_t> sequence{0};
        Event event{};
    };

    std::array<Cell, capacity> cells;
    std::atomic<std::size_t> enqueuePosition{0};
    std::atomic<std::size_t> dequeuePosition{0};
};
