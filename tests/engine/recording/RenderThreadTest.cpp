// The render thread's jobs that wait for something (a take for its pass's
// file): set aside while not ready, they hold no other job, run once ready,
// and still run, once ready, after the thread was stopped: the thread is left
// to end on its own once they ran. Run under ThreadSanitizer
// (CTest label "tsan").

#include "engine/recording/RenderThread.h"
#include "common/LeavableThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

TEST (RenderThreadSetAside, AJobNotReadyHoldsNoLaterJobAndRunsOnceReady)
{
    RenderThread render;
    render.startThread();

    std::mutex lock;
    std::vector<int> order;
    std::atomic<bool> firstReady{false};
    juce::WaitableEvent firstRan, secondRan, thirdRan;
    const auto ran = [&] (int tag, juce::WaitableEvent& done)
    {
        {
            const std::lock_guard<std::mutex> g (lock);
            order.push_back (tag);
        }

        done.signal();
    };

    render.addJob ([&] (int tag)
                   { ran (tag, firstRan); },
                   1, [&]
                   { return firstReady.load(); });
    render.addJob ([&] (int tag)
                   { ran (tag, secondRan); },
                   2);
    render.addJob ([&] (int tag)
                   { ran (tag, thirdRan); },
                   3, []
                   { return true; });

    // The later jobs run, in their order, while the first is not ready.
    ASSERT_TRUE (thirdRan.wait (20000));
    EXPECT_TRUE (secondRan.wait (0));
    EXPECT_FALSE (firstRan.wait (0));

    // Once ready it runs, though no new job woke the thread.
    firstReady.store (true);
    ASSERT_TRUE (firstRan.wait (20000));

    const std::lock_guard<std::mutex> g (lock);
    EXPECT_EQ (order, (std::vector<int>{2, 3, 1}));
}

TEST (RenderThreadSetAside, AJobSetAsideAtTheStopRunsOnceReadyOnTheThreadLeftBehind)
{
    RenderThread render;
    render.startThread();

    std::atomic<int> ran{0};
    std::atomic<bool> ready{false}, sawTheStop{false};
    juce::WaitableEvent checked;
    auto owned = std::make_shared<int> (1);
    std::weak_ptr<int> watch = owned;

    render.addJob ([&ran, &sawTheStop, owned, stopped = render.getStopCheck()] (int)
                   {
                       sawTheStop = stopped();
                       ++ran; },
                   1, [&checked, &ready]
                   {
                       checked.signal();
                       return ready.load(); });
    owned.reset();

    // Checked at least twice: set aside, then checked again on its own.
    ASSERT_TRUE (checked.wait (20000));
    checked.reset();
    ASSERT_TRUE (checked.wait (20000));

    // The stop does not wait for it: the thread is left to run it.
    {
        const LeavableThread::ScopedStopWaitLimit noWait (0);
        render.stop();
    }

    EXPECT_EQ (ran.load(), 0);
    EXPECT_TRUE (render.isThreadRunning());

    ready.store (true);
    ASSERT_TRUE (LeavableThread::waitUntilNoneLeftBehind (20000));
    EXPECT_FALSE (render.isThreadRunning());
    EXPECT_EQ (ran.load(), 1);
    EXPECT_TRUE (sawTheStop.load());
    EXPECT_TRUE (watch.expired()); // the job went with its run
}
