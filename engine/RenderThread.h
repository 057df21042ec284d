#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>

/**
    The transport's "Render Thread": renders recorded takes one at a time,
    oldest first. Each job is called with its tag; idle, the thread waits in
    100 ms steps and is woken at once by a new job. The queue is bounded by
    its users: a track queues a take render only once the one before is in,
    and ends no more passes than TrackRecorder::maximumWaitingPasses.

    Started by its first user (TapeTransport::getRenderThread). stop() asks
    it to exit and waits 150 ms; a job still running then is waited for until
    it notices the request (take renders ask between their stages), so the
    thread is never killed by force. Jobs still queued are destroyed without
    running.

    Thread contract: addJob() on any thread; jobs run on the render thread;
    stop() and destruction on the owner's thread.
*/
class RenderThread : public juce::Thread
{
public:
    static constexpr int stopWaitMilliseconds = 150;

    RenderThread();
    ~RenderThread() override;

    void addJob (std::function<void (int)> job, juce::int64 tag);

    /** Stops the thread (when it runs) and drops the queued jobs. */
    void stop();

    void run() override;

private:
    struct Job
    {
        std::function<void (int)> job;
        juce::int64 tag = 0;
    };

    std::deque<Job> queue;
    juce::CriticalSection queueLock;

    JUCE_DECLARE_NON_COPYABLE (RenderThread)
};
