#pragma once

#include <atomic>
#include <memory>
#include <utility>

/**
    Hands immutable values from the message thread to the audio thread by
    swapping a pointer, so that the audio thread reads a whole value without a
    lock and never allocates or frees one.

    publish() puts a new value into a one-slot exchange; a value the audio
    thread never took is freed there and then. acquire(), at the start of the
    audio thread's block, takes the newest value when there is one and retires
    the one it played until then onto a lock-free list; collectRetired() frees
    that list. current() is the value the audio thread plays.

    Thread contract: publish() and collectRetired() on the message thread (one
    thread at a time); acquire() and current() on the audio thread (one thread
    at a time). Construction and destruction while neither runs.
*/
template <typename Value>
class AudioHandOver
{
public:
    explicit AudioHandOver (Value initial)
        : live (new Node{std::move (initial)})
    {
    }

    ~AudioHandOver()
    {
        collectRetired();
        delete pending.exchange (nullptr);
        delete live;
    }

    /** Message thread: the next value for the audio thread. Not realtime-safe. */
    void publish (Value next)
    {
        collectRetired();
        auto* node = new Node{std::move (next)};
        delete pending.exchange (node, std::memory_order_acq_rel);
    }

    /** Message thread: frees the values the audio thread has let go of. */
    void collectRetired()
    {
        auto* node = retired.exchange (nullptr, std::memory_order_acquire);

        while (node != nullptr)
            delete std::exchange (node, node->nextRetired);
    }

    /** Audio thread: takes the newest published value; true when it took one. Lock-free. */
    bool acquire() noexcept
    {
        if (pending.load (std::memory_order_relaxed) == nullptr)
            return false;

        auto* node = pending.exchange (nullptr, std::memory_order_acquire);

        if (node == nullptr)
            return false;

        auto* old = std::exchange (live, node);
        old->nextRetired = retired.load (std::memory_order_relaxed);

        while (!retired.compare_exchange_weak (old->nextRetired, old, std::memory_order_release, std::memory_order_relaxed))
        {
        }

        return true;
    }

    /** Audio thread: the value taken by the last acquire(). */
    const Value& current() const noexcept { return live->value; }

private:
    struct Node
    {
        Value value;
        Node* nextRetired = nullptr;
    };

    Node* live;
    std::atomic<Node*> pending{nullptr};
    std::atomic<Node*> retired{nullptr};

    AudioHandOver (const AudioHandOver&) = delete;
    AudioHandOver& operator= (const AudioHandOver&) = delete;
};
