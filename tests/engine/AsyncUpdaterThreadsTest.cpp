#include "common/GatedAsyncUpdater.h"
#include "engine/PolledAsyncUpdater.h"
#include "support/HangWatchdog.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    // What the updater's handler and destructor leave behind: it outlives the updater.
    struct UpdaterThreadsRecord
    {
        std::atomic<int> calls{0};
        std::atomic<bool> destructionBegun{false};
        std::atomic<bool> destroyed{false};
        std::function<void()> hook; // run inside the handler
        bool touchMembersAfterHook = true;
    };

    template <typename Base>
    struct UpdaterThreadsProbe : Base
    {
        explicit UpdaterThreadsProbe (UpdaterThreadsRecord& r)
            : record (r)
        {
        }

        ~UpdaterThreadsProbe() override
        {
            record.destructionBegun.store (true);
            this->stopUpdates();
        }

        void handleAsyncUpdate() override
        {
            // The hook may destroy this object: only the record is read after it.
            auto& r = record;
            r.calls.fetch_add (1);

            if (r.hook != nullptr)
                r.hook();

            if (r.touchMembersAfterHook)
                payload.push_back (payload.back() + 1);
        }

        UpdaterThreadsRecord& record;
        std::vector<int> payload{1};
    };

    bool updaterThreadsWaitFor (const std::function<bool()>& done, int timeoutMs)
    {
        return testing_support::spinUntil (done, timeoutMs);
    }

    template <typename Base>
    struct AsyncUpdaterThreads : ::testing::Test
    {
        using Probe = UpdaterThreadsProbe<Base>;

        // Another updater alive throughout, as a plug-in's other instances
        // keep the shared poll alive: it is served after the destructions.
        UpdaterThreadsRecord otherRecord;
        Probe other{otherRecord};

        void expectOtherIsStillServed()
        {
            other.triggerAsyncUpdate();
            EXPECT_TRUE (testing_support::pumpUntil ([this]
                                                     { return otherRecord.calls.load() == 1; },
                                                     20000));
        }
    };

    using UpdaterThreadsKinds = ::testing::Types<PolledAsyncUpdater, GatedAsyncUpdater>;
    TYPED_TEST_SUITE (AsyncUpdaterThreads, UpdaterThreadsKinds, );
} // namespace

TYPED_TEST (AsyncUpdaterThreads, DestructionOnAnotherThreadWaitsForTheRunningHandlerAndNoCallFollows)
{
    UpdaterThreadsRecord record;
    auto probe = std::make_unique<typename TestFixture::Probe> (record);
    auto* raw = probe.get();
    std::thread destroyer;
    bool destroyedDuringCall = true;

    // The handler, on the message thread, lets a host's thread destroy its
    // updater, asks for another update and keeps working on its members.
    record.hook = [&]
    {
        destroyer = std::thread ([&]
                                 {
                                     probe.reset();
                                     record.destroyed.store (true); });

        ASSERT_TRUE (updaterThreadsWaitFor ([&]
                                            { return record.destructionBegun.load(); },
                                            20000));
        raw->triggerAsyncUpdate();

        // The destruction cannot end while this call runs.
        destroyedDuringCall = updaterThreadsWaitFor ([&]
                                                     { return record.destroyed.load(); },
                                                     200);
    };

    probe->triggerAsyncUpdate();
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return record.destroyed.load(); },
                                             20000));
    destroyer.join();

    EXPECT_FALSE (destroyedDuringCall);
    EXPECT_EQ (record.calls.load(), 1);

    // The update asked for during the destruction never reaches the updater.
    testing_support::runMessageLoop (3 * PolledAsyncUpdater::pollIntervalMs);
    EXPECT_EQ (record.calls.load(), 1);
    this->expectOtherIsStillServed();
}

TYPED_TEST (AsyncUpdaterThreads, AnUpdaterDestroyedInsideItsOwnHandlerDoesNotWaitForItself)
{
    UpdaterThreadsRecord record;
    auto probe = std::make_unique<typename TestFixture::Probe> (record);
    record.touchMembersAfterHook = false;
    record.hook = [&]
    {
        probe.reset();
        record.destroyed.store (true);
    };

    probe->triggerAsyncUpdate();
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return record.destroyed.load(); },
                                             20000));
    EXPECT_EQ (record.calls.load(), 1);
    this->expectOtherIsStillServed();
}

//==============================================================================
TEST (PolledUpdaterThreads, TheLastUpdaterGoesOnAnotherThreadAsARoundEntersThePoll)
{
    const testing_support::HangWatchdog watchdog ("the last updater destroyed as a round enters the poll");
    auto& clock = PulseClock::getInstance();
    ASSERT_EQ (clock.getOwnInterval(), 0) << "a timer or updater runs: the probe would not be the last";

    UpdaterThreadsRecord record;
    auto last = std::make_unique<UpdaterThreadsProbe<PolledAsyncUpdater>> (record);
    std::thread destroyer;
    bool seamReturned = false;

    // The round has picked the poll's timer and entered it, before the
    // poll's lock: the last updater of the process goes on another thread,
    // which returns before the round goes on.
    PolledAsyncUpdater::setPollEntrySeam ([&]
                                          {
                                              if (destroyer.joinable())
                                                  return;

                                              destroyer = std::thread ([&]
                                                                       {
                                                                           last.reset();
                                                                           record.destroyed.store (true); });
                                              EXPECT_TRUE (updaterThreadsWaitFor ([&]
                                                                                  { return record.destroyed.load(); },
                                                                                  30000))
                                                  << "the destroying thread waits for the round";
                                              seamReturned = true; });

    // Pending when it goes: the handler is never called.
    last->triggerAsyncUpdate();
    const bool roundReturned = testing_support::pumpUntil ([&]
                                                           { return seamReturned; },
                                                           30000);
    PolledAsyncUpdater::setPollEntrySeam ({});

    if (destroyer.joinable())
        destroyer.join();

    ASSERT_TRUE (roundReturned);
    EXPECT_EQ (record.calls.load(), 0);
    EXPECT_EQ (clock.getOwnInterval(), 0) << "the poll runs on with no updater left";

    // The next updater is polled; when it goes on another thread with no
    // round running, the poll stops at once (nothing is left running for
    // the framework's shutdown).
    UpdaterThreadsRecord nextRecord;
    auto next = std::make_unique<UpdaterThreadsProbe<PolledAsyncUpdater>> (nextRecord);
    next->triggerAsyncUpdate();
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return nextRecord.calls.load() == 1; },
                                             20000));
    std::thread ([&]
                 { next.reset(); })
        .join();
    EXPECT_EQ (clock.getOwnInterval(), 0);
}
