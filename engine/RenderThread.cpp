#include "engine/RenderThread.h"

RenderThread::RenderThread()
    : juce::Thread ("Render Thread")
{
}

RenderThread::~RenderThread()
{
    stop();
}

void RenderThread::addJob (std::function<void (int)> job, juce::int64 tag)
{
    {
        const juce::ScopedLock sl (queueLock);
        queue.push_back ({std::move (job), tag});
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

        {
            const juce::ScopedLock sl (queueLock);

            if (!queue.empty())
            {
                next = std::move (queue.front());
                queue.pop_front();
                found = true;
            }
        }

        if (found)
        {
            next.job (static_cast<int> (next.tag));
            next = {};
        }
        else
        {
            wait (100);
        }
    }
}
