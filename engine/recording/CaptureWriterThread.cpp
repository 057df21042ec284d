#include "engine/recording/CaptureWriterThread.h"

#include "common/ModulePin.h"
#include "common/SharedInstanceHolder.h"
#include "engine/recording/CaptureWriter.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <vector>

namespace
{
    using CaptureWriterClient = std::shared_ptr<CaptureWriterThread::Client>;

    class CaptureWriterWorker;

    /** Every writer thread of the process, and the one new passes go to.
        Never destroyed: a thread still held in a stalled disk as the library
        goes may come back to it. */
    struct CaptureWriterRegistry
    {
        std::mutex lock;
        std::condition_variable changed;                           // a disk operation returned, or a thread ended
        std::vector<std::unique_ptr<CaptureWriterWorker>> workers; // started and not joined yet
        CaptureWriterWorker* current = nullptr;                    // the thread new passes go to
        int writers = 0;                                           // CaptureWriterThread objects alive
        std::atomic<int> running{0};

        static CaptureWriterRegistry& get()
        {
            static auto* registry = new CaptureWriterRegistry();
            return *registry;
        }

        CaptureWriterWorker& makeCurrent();
        bool rescueLocked();
        std::vector<std::unique_ptr<CaptureWriterWorker>> takeEnded();
        bool allEnded() const;
        void wakeAll();
    };

    juce::uint32 captureWriterElapsed (juce::uint32 since) noexcept
    {
        return juce::Time::getMillisecondCounter() - since;
    }

    class CaptureWriterWorker : public juce::Thread
    {
    public:
        CaptureWriterWorker()
            : juce::Thread ("Audio Writer Thread")
        {
        }

        // The registry's lock guards these.
        std::vector<CaptureWriterClient> clients;
        CaptureWriterThread::Client* servicing = nullptr; // the pass whose disk work runs now
        juce::uint32 servicingSince = 0;
        bool retired = false; // no longer current: ends once it holds no pass
        bool ended = false;

        void run() override
        {
            auto& registry = CaptureWriterRegistry::get();
            std::vector<CaptureWriterClient> done;

            for (;;)
            {
                bool anyOpen = false, isRetired = false;

                {
                    std::unique_lock<std::mutex> sl (registry.lock);

                    if (retired)
                        handBack (registry);

                    if (clients.empty() && (retired || threadShouldExit()))
                    {
                        ended = true;
                        registry.running.fetch_sub (1);
                        registry.changed.notify_all();
                        return;
                    }

                    // By index, unlocked while a pass is served: passes come
                    // meanwhile, and all but the one served may move to a
                    // fresh thread (then this one is retired).
                    for (size_t i = 0; i < clients.size();)
                    {
                        auto client = clients[i];
                        servicing = client.get();
                        servicingSince = juce::Time::getMillisecondCounter();
                        sl.unlock();
                        const auto open = client->service();
                        sl.lock();
                        servicing = nullptr;
                        registry.changed.notify_all();

                        const auto at = std::find (clients.begin(), clients.end(), client);

                        if (client->isDone() && at != clients.end())
                        {
                            clients.erase (at);
                            done.push_back (std::move (client));
                        }
                        else
                        {
                            anyOpen = open || anyOpen;
                            i = (size_t) (at - clients.begin()) + 1;
                        }

                        if (retired)
                            break;
                    }

                    isRetired = retired;
                }

                // Freed outside the lock: a pass's last holder may be this thread.
                done.clear();

                // A retired thread looks again soon: it ends once its passes are done or given back.
                wait (anyOpen || isRetired ? CaptureWriter::drainPeriodMs : -1);
            }
        }

    private:
        /** A retired thread whose disk returned gives the passes whose owner is still there back to the current one. */
        void handBack (CaptureWriterRegistry& registry)
        {
            if (registry.current == nullptr || registry.current == this)
                return;

            auto& target = *registry.current;
            const auto owned = std::stable_partition (clients.begin(), clients.end(), [] (const CaptureWriterClient& c)
                                                      { return c->isAbandoned(); });

            if (owned == clients.end())
                return;

            target.clients.insert (target.clients.end(), owned, clients.end());
            clients.erase (owned, clients.end());
            target.notify();
        }
    };

    CaptureWriterWorker& CaptureWriterRegistry::makeCurrent()
    {
        auto worker = std::make_unique<CaptureWriterWorker>();
        current = worker.get();
        workers.push_back (std::move (worker));
        running.fetch_add (1);
        current->startThread();
        return *current;
    }

    bool CaptureWriterRegistry::rescueLocked()
    {
        auto* held = current;

        if (held == nullptr || held->servicing == nullptr)
            return false;

        if (captureWriterElapsed (held->servicingSince) < (juce::uint32) CaptureWriterThread::stallMilliseconds)
            return true;

        // Held in one pass's disk work: the other passes go on without it.
        if (held->clients.size() < 2)
            return false;

        held->retired = true;
        auto& fresh = makeCurrent();
        const auto stalled = std::find_if (held->clients.begin(), held->clients.end(), [held] (const CaptureWriterClient& c)
                                           { return c.get() == held->servicing; });

        for (auto c = held->clients.begin(); c != held->clients.end(); ++c)
            if (c != stalled)
                fresh.clients.push_back (*c);

        if (stalled != held->clients.end())
        {
            auto kept = *stalled;
            held->clients.assign (1, std::move (kept));
        }
        else
        {
            held->clients.clear();
        }

        fresh.notify();
        return false;
    }

    std::vector<std::unique_ptr<CaptureWriterWorker>> CaptureWriterRegistry::takeEnded()
    {
        std::vector<std::unique_ptr<CaptureWriterWorker>> ended;
        const auto gone = std::stable_partition (workers.begin(), workers.end(), [] (const std::unique_ptr<CaptureWriterWorker>& w)
                                                 { return !w->ended; });
        std::move (gone, workers.end(), std::back_inserter (ended));
        workers.erase (gone, workers.end());
        return ended;
    }

    bool CaptureWriterRegistry::allEnded() const
    {
        return std::all_of (workers.begin(), workers.end(), [] (const std::unique_ptr<CaptureWriterWorker>& w)
                            { return w->ended; });
    }

    void CaptureWriterRegistry::wakeAll()
    {
        for (auto& w : workers)
            w->notify();
    }

    /** Joins threads that ended (they only leave the framework's thread
        function by now); one that does not leave in time goes back. */
    void joinCaptureWriters (std::vector<std::unique_ptr<CaptureWriterWorker>> ended)
    {
        std::vector<std::unique_ptr<CaptureWriterWorker>> late;

        for (auto& w : ended)
            if (!w->waitForThreadToExit (CaptureWriterThread::stopWaitMilliseconds))
                late.push_back (std::move (w));

        if (!late.empty())
        {
            ModulePin::holdForLeftThread();
            auto& registry = CaptureWriterRegistry::get();
            const std::lock_guard<std::mutex> sl (registry.lock);
            std::move (late.begin(), late.end(), std::back_inserter (registry.workers));
        }
    }

    /** Joins, as the library unloads, the threads that ended after the last writer went. */
    struct CaptureWriterUnloadJoin
    {
        ~CaptureWriterUnloadJoin()
        {
            auto& registry = CaptureWriterRegistry::get();
            std::vector<std::unique_ptr<CaptureWriterWorker>> ended;

            {
                std::unique_lock<std::mutex> sl (registry.lock);
                registry.changed.wait_for (sl, std::chrono::milliseconds (CaptureWriterThread::stopWaitMilliseconds), [&]
                                           { return registry.allEnded(); });
                ended = registry.takeEnded();
            }

            joinCaptureWriters (std::move (ended));
        }
    };
} // namespace

CaptureWriterThread::CaptureWriterThread()
{
    auto& registry = CaptureWriterRegistry::get();
    const std::lock_guard<std::mutex> sl (registry.lock);
    ++registry.writers;
}

CaptureWriterThread::~CaptureWriterThread()
{
    rescuePoll.stopUpdates();

    auto& registry = CaptureWriterRegistry::get();
    std::vector<std::unique_ptr<CaptureWriterWorker>> ended;
    bool leftBehind = false;

    {
        std::unique_lock<std::mutex> sl (registry.lock);

        if (--registry.writers == 0)
        {
            // The last writer went: every pass is let go of. The threads
            // complete what they hold and end; one still held in the disk
            // after the wait ends on its own once its write returns.
            if (auto* last = registry.current)
            {
                registry.current = nullptr;
                last->retired = true;
                last->notify();
            }

            leftBehind = !registry.changed.wait_for (sl, std::chrono::milliseconds (stopWaitMilliseconds), [&]
                                                     { return registry.writers > 0 || registry.allEnded(); });
        }

        ended = registry.takeEnded();
    }

    // The library stays mapped while a thread left in the disk may come back to it.
    if (leftBehind)
        ModulePin::holdForLeftThread();

    joinCaptureWriters (std::move (ended));
}

std::shared_ptr<CaptureWriterThread> CaptureWriterThread::getInstance()
{
    return SharedInstanceHolder<CaptureWriterThread>::getInstance();
}

int CaptureWriterThread::getRunningCount() noexcept
{
    return CaptureWriterRegistry::get().running.load();
}

bool CaptureWriterThread::waitUntilNoneRuns (int timeoutMs)
{
    auto& registry = CaptureWriterRegistry::get();
    std::vector<std::unique_ptr<CaptureWriterWorker>> ended;
    bool none = false;

    {
        std::unique_lock<std::mutex> sl (registry.lock);
        none = registry.changed.wait_for (sl, std::chrono::milliseconds (timeoutMs), [&]
                                          { return registry.running.load() == 0; });
        ended = registry.takeEnded();
    }

    joinCaptureWriters (std::move (ended));
    return none;
}

void CaptureWriterThread::add (std::shared_ptr<Client> client)
{
    auto& registry = CaptureWriterRegistry::get();
    std::vector<std::unique_ptr<CaptureWriterWorker>> ended;

    {
        const std::lock_guard<std::mutex> sl (registry.lock);
        ended = registry.takeEnded();

        if (registry.current == nullptr)
        {
            // Made here rather than with the first pass's writer: the
            // unload join must go before the framework's count of threads.
            registry.makeCurrent();
            static CaptureWriterUnloadJoin unloadJoin;
        }

        registry.current->clients.push_back (std::move (client));
        registry.current->notify();

        // A thread held in the disk would keep the new pass waiting.
        registry.rescueLocked();
    }

    joinCaptureWriters (std::move (ended));
}

void CaptureWriterThread::wake()
{
    auto& registry = CaptureWriterRegistry::get();
    const std::lock_guard<std::mutex> sl (registry.lock);
    registry.wakeAll();
}

bool CaptureWriterThread::rescueStalledWrites()
{
    auto& registry = CaptureWriterRegistry::get();
    std::vector<std::unique_ptr<CaptureWriterWorker>> ended;
    bool lookAgain = false;

    {
        const std::lock_guard<std::mutex> sl (registry.lock);
        lookAgain = registry.rescueLocked();
        ended = registry.takeEnded();
    }

    joinCaptureWriters (std::move (ended));
    return lookAgain;
}

void CaptureWriterThread::RescuePoll::handleAsyncUpdate()
{
    // Until the writer thread is out of the disk, or held there long enough
    // to be left behind.
    if (rescueStalledWrites())
        triggerAsyncUpdate();
}
