#pragma once

#include "AudioThreadGuard.h"
#include "MessageLoop.h"

#include <atomic>
#include <functional>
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
        message thread) turns the message loop meanwhile through
        `renderAtLeast` and `waitFor`.

        Thread contract: constructed, started, stopped and read on the message
        thread; `prepare` and `render` run on the audio thread, with the block's
        index.
    */
    class GuardedAudioThread
    {
    public:
        using Step = std::function<void (int block)>;

        GuardedAudioThread (Step prepareOutsideGuard, Step renderInsideGuard)
            : prepare (std::move (prepareOutsideGuard))
            , render (std::move (renderInsideGuard))
        {
        }

        ~GuardedAudioThread() { stop(); }

        void start()
        {
            running = true;
            thread = std::thread ([this]
                                  { run(); });
        }

        /** Stops after the block being rendered and joins the thread. */
        void stop()
        {
            running = false;

            if (thread.joinable())
                thread.join();
        }

        /** Turns the message loop until the audio thread rendered `n` more blocks; false after the bound. */
        bool renderAtLeast (int n, int timeoutMilliseconds = 30000)
        {
            const auto target = blocks.load() + n;
            return pumpUntil ([&]
                              { return blocks.load() >= target; },
                              timeoutMilliseconds);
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
        void run()
        {
            for (int block = 0; running.load(); ++block)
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
        std::atomic<bool> running{false};
        std::atomic<int> blocks{0};
        std::atomic<std::size_t> heap{0}, locks{0}, tryLocks{0}, waits{0}, wakes{0};
    };
} // namespace testing_support
