#include "common/PulseTimer.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    struct PulseThreadsProbe : PulseTimer
    {
        std::atomic<int> calls{0};
        void timerCallback() override { calls.fetch_add (1); }
    };
} // namespace

TEST (PulseTimerThreads, TimersStartedStoppedAndDestroyedOnOtherThreadsWhileRoundsRun)
{
    PulseThreadsProbe steady;
    steady.startTimer (1);

    std::atomic<bool> done{false};
    std::vector<std::thread> workers;

    for (int w = 0; w < 2; ++w)
        workers.emplace_back ([&done]
                              {
                                  for (int i = 0; i < 300; ++i)
                                  {
                                      auto probe = std::make_unique<PulseThreadsProbe>();
                                      probe->startTimer (1 + i % 3);
                                      probe->stopTimer();
                                      probe->startTimer (1);
                                      std::this_thread::yield();
                                  }

                                  done.store (true); });

    // Rounds run on the message thread meanwhile.
    const int before = steady.calls.load();
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return done.load() && steady.calls.load() > before + 3; }));

    for (auto& worker : workers)
        worker.join();

    // A timer started on a worker and left running is called here.
    auto started = std::make_unique<PulseThreadsProbe>();
    std::thread ([&]
                 { started->startTimer (5); })
        .join();
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return started->calls.load() >= 2; }));
    std::thread ([&]
                 { started.reset(); })
        .join();
}
