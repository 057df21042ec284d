#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>

/**
    The transport's "Render Thread": renders recorded takes one at a time,
    the oldest that is ready first. Each job is called with its tag; idle, the thread waits in
    100 ms steps and is woken at once by a new job. The queue is bounded by
    its users: a track queues a take render only once the one before is in,
    and ends no more passes than TrackRecorder::maximumWaitingPasses.

    A job may come with a readiness check (a take waits for its pass's file,
    which a stalled disk may hold for long): the thread runs the oldest job
    that is ready, and sets aside those that are not, so that one stalled
    file holds only the jobs that need it. Set-aside jobs are checked again
    whenever a job is added or one ran, and every setAsideCheckMilliseconds
    while any waits (never a busy wait). The check is called on the render
    thread under the queue's lock: it only reads flags, never waits.

    Started by its first user (TapeTransport::getRenderThread). stop() asks
    it to exit and waits 150 ms; a job still running then is waited for until
    it notices the request (take renders ask between their stages), so the
    thread is never killed by force. Jobs still queued or set aside are
    destroyed without running.

    Thread contract: addJob() on any thread; jobs and their readiness checks
    run on the render thread; stop() and destruction on the owner's thread.
*/
class RenderThread : public juce::Thread
{
public:
    static constexpr int stopWaitMilliseconds = 150;

    /** How often set-aside jobs are checked while nothing else wakes the thread. */
    static constexpr int setAsideCheckMilliseconds = 10;

    RenderThread();
    ~RenderThread() override;

    /** Queues a job; isReady (optional) tells whether it can run now, else it is set aside. */
    void addJob (std::function<void (int)> job, juce::int64 tag, std::function<bool()> isReady = {});

    /** Stops the thread (when it runs) and drops the queued jobs. */
    void stop();

    void run() override;

private:
    struct Job
    {
        std::function<void (int)> job;
        juce::int64 tag = 0;
        std::function<bool()> isReady;
    };

    std::deque<Job> queue;
    juce::CriticalSection queueLock;

    JUCE_DECLARE_NON_COPYABLE (RenderThread)
};
