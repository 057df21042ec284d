#pragma once

#include "common/LeavableThread.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <memory>

/**
    The transport's "Render Thread": renders recorded takes one at a time,
    the oldest that is ready first. Each job is called with its tag; idle, the
    thread sleeps until a new job or the stop wakes it. The queue is bounded
    by its users: a track queues a take render only once the one before is
    in, and ends no more passes than TrackRecorder::maximumWaitingPasses.

    A job may come with a readiness check (a take waits for its pass's file,
    which a stalled disk may hold for long): the thread runs the oldest job
    that is ready, and sets aside those that are not, so that one stalled
    file holds only the jobs that need it. Set-aside jobs are checked again
    whenever a job is added or one ran, and every setAsideCheckMilliseconds
    while any waits (never a busy wait). The check is called on the render
    thread under the queue's lock: it only reads flags, never waits.

    No job is dropped: what a job holds (a take's recorded input above all)
    is the musician's. stop() asks the thread to end and waits at most
    stopWaitMilliseconds; the jobs still queued or set aside run all the
    same, each once it is ready, and see the stop through getStopCheck(), so
    that a take render keeps its input instead of rendering it. A thread
    still busy past the wait (a job held in a disk that stopped answering, or
    waiting for a pass's file) is left to end on its own once its last job
    ran (LeavableThread): every job owns what it touches, and the thread
    holds only its queue, never the transport. Jobs added after stop() run
    too, while the thread goes on; once it ended, addJob() runs none and
    returns false.

    Started by its first user (TapeTransport::getRenderThread), or by the
    first job added.

    Thread contract: addJob() and startThread() on any thread but the render
    thread and a real-time audio thread (they lock briefly and may start the
    thread); getStopCheck() and the getters on any thread; jobs and their
    readiness checks run on the render thread; the check a job is given on
    any thread, after the owner went too; stop() and destruction on the
    owner's thread (they wait at most stopWaitMilliseconds).
*/
class RenderThread
{
public:
    static constexpr int stopWaitMilliseconds = 150;

    /** How often set-aside jobs are checked while nothing else wakes the thread. */
    static constexpr int setAsideCheckMilliseconds = 10;

    RenderThread();

    /** Stops the thread (stop()). */
    ~RenderThread();

    /** Queues a job; isReady (optional) tells whether it can run now, else it
        is set aside. False when it will never run (the thread ended after a
        stop, or none could be made): the job is destroyed then. */
    bool addJob (std::function<void (int)> job, juce::int64 tag, std::function<bool()> isReady = {});

    /** Starts the thread unless it runs or was stopped. */
    void startThread();

    /** Asks the thread to end once every job ran, and waits at most
        stopWaitMilliseconds for that (see the class notes). */
    void stop();

    /** True once stop() was called: a job stops its work and keeps what it holds. */
    std::function<bool()> getStopCheck() const;

    const juce::String& getThreadName() const noexcept { return thread.getThreadName(); }
    bool isThreadRunning() const { return thread.isThreadRunning(); }

private:
    struct Queue;

    static void run (Queue& queue);

    std::shared_ptr<Queue> queue;
    LeavableThread thread;

    JUCE_DECLARE_NON_COPYABLE (RenderThread)
};
