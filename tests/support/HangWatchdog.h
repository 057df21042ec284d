#pragma once

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace testing_support
{
    /** Ends the test process with a message when the scope it guards has not
        been left within the bound: a call that never returns (an endless loop
        in a parser) fails at once instead of holding the run until the
        harness's own time-out. The bound is generous; it tells a hang from a
        slow machine, never a speed. */
    class HangWatchdog
    {
    public:
        explicit HangWatchdog (const char* what, int boundSeconds = 120)
            : watcher ([this, what, boundSeconds]
                       {
                           std::unique_lock<std::mutex> lock (mutex);

                           if (! done.wait_for (lock, std::chrono::seconds (boundSeconds), [this] { return finished; }))
                           {
                               std::fprintf (stderr, "HangWatchdog: \"%s\" did not return within %d s\n", what, boundSeconds);
                               std::abort();
                           } })
        {
        }

        ~HangWatchdog()
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                finished = true;
            }

            done.notify_all();
            watcher.join();
        }

    private:
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::thread watcher;
    };
} // namespace testing_support
