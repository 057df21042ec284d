#pragma once

#include "common/PulseTimer.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>

/**
    Carries the values learned controllers give parameters from the audio
    thread to the message thread, where the host is told of them. The audio
    thread has already applied each value to the engine; the host's
    notification (`setValueNotifyingHost` inside a change gesture) takes
    JUCE's listener locks and may allocate, so it waits here, in a lock-free
    single-producer FIFO that a message-thread timer drains. A full queue
    drops the value and counts it (the engine still has it).

    Thread contract: `push` on the audio thread only (one producer),
    lock-free and allocation-free; the callback and `deliverPending` on the
    message thread; `stop` and destruction on any thread; `getDropped` on
    any thread.
*/
class LearnedValueQueue : private PulseTimer
{
public:
    /** Called on the message thread with each parameter index and value, in
        order; `first` and `last` mark a run of values of one parameter,
        which becomes one change gesture. */
    using Deliver = std::function<void (int parameterIndex, float value, bool first, bool last)>;

    explicit LearnedValueQueue (Deliver deliverValue)
        : deliver (std::move (deliverValue))
    {
        startTimer (timerIntervalMs);
    }

    ~LearnedValueQueue() override { stopTimer(); }

    /** Stops delivering, for good; waits for a delivery running on another
        thread (an owner that goes on a host's thread stops it first). */
    void stop() { stopTimer(); }

    static constexpr int capacity = 1024;
    static constexpr int timerIntervalMs = 10;

    bool push (int parameterIndex, float value) noexcept
    {
        const auto scope = fifo.write (1);

        if (scope.blockSize1 + scope.blockSize2 == 0)
        {
            dropped.fetch_add (1, std::memory_order_relaxed);
            return false;
        }

        entries[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = {parameterIndex, value};
        return true;
    }

    /** Message thread: hands everything queued so far to the callback. */
    void deliverPending()
    {
        const auto ready = fifo.getNumReady();

        if (ready == 0)
            return;

        const auto scope = fifo.read (ready);
        int run = -1;

        const auto at = [&] (int i) -> const Entry&
        {
            return entries[(size_t) (i < scope.blockSize1 ? scope.startIndex1 + i : scope.startIndex2 + i - scope.blockSize1)];
        };

        for (int i = 0; i < ready; ++i)
        {
            const auto& entry = at (i);
            const bool first = entry.parameterIndex != run;
            const bool last = i + 1 == ready || at (i + 1).parameterIndex != entry.parameterIndex;
            run = entry.parameterIndex;
            deliver (entry.parameterIndex, entry.value, first, last);
        }
    }

    int getDropped() const noexcept { return dropped.load (std::memory_order_relaxed); }

private:
    struct Entry
    {
        int parameterIndex = -1;
        float value = 0.0f;
    };

    void timerCallback() override { deliverPending(); }

    Deliver deliver;
    juce::AbstractFifo fifo{capacity};
    std::array<Entry, (size_t) capacity> entries{};
    std::atomic<int> dropped{0};

    JUCE_DECLARE_NON_COPYABLE (LearnedValueQueue)
};
