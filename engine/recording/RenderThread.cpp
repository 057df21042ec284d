#include "engine/recording/RenderThread.h"

#include <algorithm>
#include <mutex>

/** What the render thread shares with its owner: the thread holds it while
    it runs, so that a thread left in a job never reaches the owner. */
struct RenderThread::Queue
{
    struct Job
    {
        std::function<void (int)> job;
        juce::int64 tag = 0;
        std::function<bool()> isReady;
    };

    std::mutex lock;
    std::deque<Job> jobs;
    bool started = false; // a run was started
    bool stopping = false;
    bool ended = false; // the run ended after the stop: no job runs any more
    std::atomic<bool> stopRequested{false};
    juce::WaitableEvent wake;
};

RenderThread::RenderThread()
    : queue (std::make_shared<Queue>())
    , thread ("Render Thread", [q = queue] (const LeavableThread::Control&)
              { run (*q); })
{
}

RenderThread::~RenderThread()
{
    stop();
}

bool RenderThread::addJob (std::function<void (int)> job, juce::int64 tag, std::function<bool()> isReady)
{
    {
        const std::lock_guard<std::mutex> sl (queue->lock);

        if (queue->ended)
            return false;

        queue->jobs.push_back ({std::move (job), tag, std::move (isReady)});
    }

    queue->wake.signal();
    startThread();
    return true;
}

void RenderThread::startThread()
{
    {
        const std::lock_guard<std::mutex> sl (queue->lock);

        if (queue->started || queue->stopping)
            return;

        queue->started = true;
    }

    thread.startThread();
}

void RenderThread::stop()
{
    {
        const std::lock_guard<std::mutex> sl (queue->lock);
        queue->stopping = true;
    }

    queue->stopRequested.store (true);
    queue->wake.signal();
    thread.stopOrLeaveBehind (stopWaitMilliseconds);
}

std::function<bool()> RenderThread::getStopCheck() const
{
    return [q = queue]
    { return q->stopRequested.load(); };
}

void RenderThread::run (Queue& queue)
{
    for (;;)
    {
        Queue::Job next;
        bool found = false;
        bool setAside = false;

        {
            const std::lock_guard<std::mutex> sl (queue.lock);

            // The oldest job that can run: one waiting for its pass's file
            // stays queued, in its place, for a later round.
            const auto ready = std::find_if (queue.jobs.begin(), queue.jobs.end(), [] (const Queue::Job& j)
                                             { return j.isReady == nullptr || j.isReady(); });

            if (ready != queue.jobs.end())
            {
                next = std::move (*ready);
                queue.jobs.erase (ready);
                found = true;
            }
            else if (queue.jobs.empty() && queue.stopping)
            {
                // Every job ran: nothing the musician recorded waits here.
                queue.ended = true;
                return;
            }
            else
            {
                setAside = !queue.jobs.empty();
            }
        }

        if (found)
        {
            next.job (static_cast<int> (next.tag));
            next = {};
        }
        else
        {
            queue.wake.wait (setAside ? setAsideCheckMilliseconds : -1);
        }
    }
}
