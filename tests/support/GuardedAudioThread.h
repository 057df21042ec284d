#pragma once

#include "AudioThreadGuard.h"
#include "MessageLoop.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace testing_support
{
    /**
        An audio thread of its own, the way a host runs one: it renders block
        after block until stopped, each block's `render` inside a
        `ScopedAudioThreadGuard`, and adds up what the guard counted. What a
        host does on that thread outside the plug-in's `processBlock` (filling
        the block's MIDI, applying automation) goes into `prepare`, which runs
        before each block outside the guard. The test's own thread (JUCE's
        message thread) turns the message loop meanwhile through the waits.

        A host paced by its device renders only the blocks it is let on to:
        made with a number of blocks allowed, the thread renders those and
        then waits (outside the guard) until `allowBlocks` lets it on; made
        without, it renders as fast as it can. Stopping ends the thread
        whether it renders or waits to be let on.

        Every wait is bounded and counts from what it waits for: a number of
        blocks since the thread started (`renderUntil`, `renderAllowed`), a
        condition (`waitFor`), or, on a thread that renders as fast as it can,
        blocks after the call (`renderAtLeast`). A wait for blocks the thread
        is not allowed to render fails at once, and a failed wait leaves a
        thread that stops when asked.

        Thread contract: constructed, started, stopped, let on and read on the
        message thread; `prepare` and `render` run on the audio thread, with
        the block's index.
    */
    class GuardedAudioThread
    {
    public:
        using Step = std::function<void (int block)>;
        static constexpr int unlimited = std::numeric_limits<int>::max();

        GuardedAudioThread (Step prepareOutsideGuard, Step renderInsideGuard, int blocksAllowed = unlimited)
            : prepare (std::move (prepareOutsideGuard))
            , render (std::move (renderInsideGuard))
            , allowed (blocksAllowed)
        {
        }

        ~GuardedAudioThread() { stop(); }

        void start()
        {
            running = true;
            thread = std::thread ([this]
                                  { run(); });
        }

        /** Stops after the block being rendered (at once when the thread waits
            to be let on) and joins the thread. */
        void stop()
        {
            {
                const std::lock_guard<std::mutex> l (allowedLock);
                running = false;
            }

            allowedRaised.notify_all();

            if (thread.joinable())
                thread.join();
        }

        /** Lets the thread render `n` blocks more than it has (unlimited: as
            fast as it can from now on); returns how many it may render in all. */
        int allowBlocks (int n)
        {
            int total = 0;

            {
                const std::lock_guard<std::mutex> l (allowedLock);
                total = n >= unlimited - blocks.load() ? unlimited : blocks.load() + n;
                allowed = total;
            }

            allowedRaised.notify_all();
            return total;
        }

        /** Turns the message loop until the thread rendered `total` blocks since
            it started; false after the bound, and at once when it is not
            allowed to render that many. */
        bool renderUntil (int total, int timeoutMilliseconds = 30000)
        {
            if (total > allowed.load())
                return false;

            return pumpUntil ([&]
                              { return blocks.load() >= total; },
                              timeoutMilliseconds);
        }

        /** Turns the message loop until the thread rendered every block it is allowed to. */
        bool renderAllowed (int timeoutMilliseconds = 30000)
        {
            return allowed.load() != unlimited && renderUntil (allowed.load(), timeoutMilliseconds);
        }

        /** Turns the message loop until the thread rendered `n` more blocks than
            at the call. Only for a thread that renders as fast as it can: on
            one held to a number of blocks (which waits with renderUntil or
            renderAllowed) it fails at once. */
        bool renderAtLeast (int n, int timeoutMilliseconds = 30000)
        {
            const auto from = blocks.load();
            return allowed.load() == unlimited && from <= unlimited - n && renderUntil (from + n, timeoutMilliseconds);
        }

        /** Turns the message loop (the audio thread rendering) until `done` holds; false after the bound. */
        template <typename Condition>
        bool waitFor (Condition&& done, int timeoutMilliseconds = 30000)
        {
            return pumpUntil (std::forward<Condition> (done), timeoutMilliseconds);
        }

        int getBlocksRendered() const noexcept { return blocks.load(); }

        /** Everything counted inside the guard so far, over all blocks. */
        AudioThreadCounts getCounts() const noexcept
        {
            return {heap.load(), locks.load(), tryLocks.load(), waits.load(), wakes.load()};
        }

    private:
        /** Outside the guard: waits until the block is allowed; false once stopped. */
        bool waitUntilAllowed (int block)
        {
            if (block < allowed.load())
                return running.load();

            std::unique_lock<std::mutex> l (allowedLock);
            allowedRaised.wait (l, [&]
                                { return !running.load() || block < allowed.load(); });
            return running.load();
        }

        void run()
        {
            for (int block = 0; waitUntilAllowed (block); ++block)
            {
                if (prepare)
                    prepare (block);

                AudioThreadCounts c;

                {
                    ScopedAudioThreadGuard guard;
                    render (block);
                    c = guard.getCounts();
                }

                heap += c.heap;
                locks += c.locks;
                tryLocks += c.tryLocks;
                waits += c.waits;
                wakes += c.wakes;
                ++blocks;
            }
        }

        Step prepare, render;
        std::thread thread;
        std::mutex allowedLock;
        std::condition_variable allowedRaised;
        std::atomic<bool> running{false};
        std::atomic<int> allowed;
        std::atomic<int> blocks{0};
        std::atomic<std::size_t> heap{0}, locks{0}, tryLocks{0}, waits{0}, wakes{0};
    };
} // namespace testing_support
