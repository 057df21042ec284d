/*
 * Runs queued jobs one at a time on a single worker thread. addJob appends under queueLock and
 * notifies. run picks the oldest job whose isReady passes, or that has none, removes it under the
 * lock and calls it outside the lock. stop signals exit, wakes and joins the thread, then empties
 * the queue.
 */
#include "engine/RenderThread.h"

#include <algorithm>

RenderThread::RenderThread()
    : juce::Thread ("Render Thread")
{
}

RenderThread::~RenderThread()
{
    // Joins the worker here, while queue and queueLock still exist, because run reads them.
    stop();
}

void RenderThread::addJob (std::function<void (int)> job, juce::int64 tag, std::function<bool()> isReady)
{
    {
        const juce::ScopedLock sl (queueLock);
        queue.push_back ({std::move (job), tag, std::move (isReady)});
    }

    notify();
}

void RenderThread::stop()
{
    if (isThreadRunning())
    {
        signalThreadShouldExit();
        notify();

        if (!waitForThreadToExit (stopWaitMilliseconds))
            waitForThreadToExit (-1);
    }

    // Queued jobs are moved out under the lock and destroyed after it is released, so their
    // captures are freed without holding it.
    std::deque<Job> dropped;

    {
        const juce::ScopedLock sl (queueLock);
        dropped.swap (queue);
    }
}

void RenderThread::run()
{
    while (!threadShouldExit())
    {
        Job next;
        bool found = false;
        bool setAside = false;

        {
            const juce::ScopedLock sl (queueLock);

            // The oldest job that can run: one waiting for its pass's file
            // stays queued, in its place, for a later round.
            const auto ready = std::find_if (queue.begin(), queue.end(), [] (const Job& j)
                                             { return j.isReady == nullptr || j.isReady(); });

            if (ready != queue.end())
            {
                next = std::move (*ready);
                queue.erase (ready);
                found = true;
            }
            else
            {
                setAside = !queue.empty();
            }
        }

        if (found)
        {
            next.job (static_cast<int> (next.tag));
            next = {};
        }
        else
        {
            // Set-aside jobs are polled every setAsideCheckMilliseconds and an empty queue waits
            // 100 ms; a notify from addJob or stop ends either wait early.
            wait (setAside ? setAsideCheckMilliseconds : 100);
        }
    }
}
