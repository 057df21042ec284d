// The audio-thread guard's positive control: what it must count, it counts, in
// the very build that runs it (plain, AddressSanitizer with
// UndefinedBehaviorSanitizer, ThreadSanitizer), so the tests that expect zero
// cannot pass blind.

#include "support/GuardedAudioThread.h"
#include "support/HangWatchdog.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <semaphore.h>
#include <string>

namespace
{
    using testing_support::AudioThreadCounts;

    // Called through volatile pointers so that the compiler cannot drop a
    // malloc whose memory is freed unused.
    void* (*volatile guardTestMalloc) (std::size_t) = &std::malloc;
    void (*volatile guardTestFree) (void*) = &std::free;

    // A new object escapes through it, so that an optimizing build cannot
    // drop a new whose object is deleted unused.
    int* volatile guardTestObject = nullptr;

    /** One of each kind the guard counts, deliberately. */
    struct GuardTestOffences
    {
        std::mutex mutex;
        std::condition_variable condition;
        sem_t semaphore{};

        GuardTestOffences() { sem_init (&semaphore, 0, 0); }
        ~GuardTestOffences() { sem_destroy (&semaphore); }

        void commit()
        {
            guardTestFree (guardTestMalloc (64));
            guardTestObject = new int (7);
            delete guardTestObject;
            guardTestObject = nullptr;

            {
                const std::lock_guard<std::mutex> lock (mutex);
            }

            if (mutex.try_lock())
                mutex.unlock();

            condition.notify_one();

            {
                std::unique_lock<std::mutex> lock (mutex);
                condition.wait_for (lock, std::chrono::milliseconds (0));
            }

            sem_post (&semaphore);
            sem_wait (&semaphore);
        }
    };

    void expectEveryKindCounted (const AudioThreadCounts& c)
    {
        EXPECT_GE (c.heap, 4u) << "malloc, free, operator new and delete";
        EXPECT_GE (c.locks, 2u);
        EXPECT_GE (c.tryLocks, 1u);
        EXPECT_GE (c.waits, 2u) << "a condition variable and a semaphore";
        EXPECT_GE (c.wakes, 2u) << "a condition variable and a semaphore";
    }

    enum class GuardTestWait
    {
        blocksNotAllowed,
        blocksAfterTheCall,
        conditionNeverHolding
    };

    /** A test's body on an audio thread held to three blocks, as a host paced
        by its device runs it: every block is rendered before the wait that
        is made to fail, and the body ends at the failed assertion. */
    void guardTestFailingWait (GuardTestWait wait)
    {
        // Longer than the run's own time-out: a wait for blocks that can
        // never come must fail at once, not at its bound.
        constexpr int beyondTheRun = 3600 * 1000;
        testing_support::GuardedAudioThread audio (
            {}, [] (int) {}, 3);
        audio.start();
        ASSERT_TRUE (audio.renderAllowed());
        ASSERT_EQ (audio.getBlocksRendered(), 3);

        switch (wait)
        {
            case GuardTestWait::blocksNotAllowed:
                ASSERT_TRUE (audio.renderUntil (4, beyondTheRun));
                break;
            case GuardTestWait::blocksAfterTheCall:
                ASSERT_TRUE (audio.renderAtLeast (1, beyondTheRun));
                break;
            case GuardTestWait::conditionNeverHolding:
                ASSERT_TRUE (audio.waitFor ([]
                                            { return false; },
                                            100));
                break;
        }

        ADD_FAILURE() << "the wait was met";
    }
} // namespace

TEST (AudioThreadGuard, CountsADeliberateAllocationLockWaitAndWakeInsideTheFlagAndNothingOutside)
{
    GuardTestOffences offences;

    AudioThreadCounts inside;
    {
        testing_support::ScopedAudioThreadGuard guard;
        offences.commit();
        inside = guard.getCounts();
    }
    expectEveryKindCounted (inside);

    // The same outside any guard leaves a later guard at zero.
    offences.commit();
    testing_support::ScopedAudioThreadGuard later;
    EXPECT_EQ (later.getCounts().total(), 0u);
}

TEST (AudioThreadGuard, CountsOnTheAudioThreadOnlyWhileTheMessageLoopTurns)
{
    GuardTestOffences offences;
    std::atomic<bool> offend{false};
    std::atomic<int> offendedIn{-1};

    // The preparation outside the guard offends in every block; the guarded
    // part only once, when asked.
    testing_support::GuardedAudioThread audio ([&] (int)
                                               { guardTestFree (guardTestMalloc (16)); },
                                               [&] (int block)
                                               {
                                                   if (offend.exchange (false))
                                                   {
                                                       offences.commit();
                                                       offendedIn = block;
                                                   }
                                               });
    audio.start();
    ASSERT_TRUE (audio.renderAtLeast (20));
    EXPECT_EQ (audio.getCounts().total(), 0u) << "the message thread's own work and the host's part are not counted";

    offend = true;
    ASSERT_TRUE (audio.waitFor ([&]
                                { return offendedIn.load() >= 0; }));
    ASSERT_TRUE (audio.renderAtLeast (1));
    audio.stop();

    expectEveryKindCounted (audio.getCounts());
}

TEST (AudioThreadGuard, AFailedWaitEndsTheTestAndTheAudioThreadWithIt)
{
    // The test ends at its failed wait and stops its audio thread, which
    // waits to be let on, instead of spinning into the run's time-out.
    struct Case
    {
        GuardTestWait wait;
        const char* failedWait;
    };

    for (const auto c : {Case{GuardTestWait::blocksNotAllowed, "renderUntil"},
                         Case{GuardTestWait::blocksAfterTheCall, "renderAtLeast"},
                         Case{GuardTestWait::conditionNeverHolding, "waitFor"}})
    {
        SCOPED_TRACE ((int) c.wait); // not its name: the trace is part of the message
        ::testing::TestPartResultArray failures;

        {
            const testing_support::HangWatchdog watchdog ("a test whose wait failed");
            const ::testing::ScopedFakeTestPartResultReporter intercept (::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            guardTestFailingWait (c.wait);
        }

        ASSERT_EQ (failures.size(), 1);
        const auto& failure = failures.GetTestPartResult (0);
        EXPECT_TRUE (failure.fatally_failed());
        EXPECT_NE (std::string (failure.message()).find (c.failedWait), std::string::npos) << failure.message();
    }
}
