#pragma once

#include "engine/PolledAsyncUpdater.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

/**
    The process's "Audio Writer Thread": it does the disk work of every
    recording pass (CaptureWriter) alive, one after the other: opens a pass's
    file, empties its FIFO into it every CaptureWriter::drainPeriodMs while any
    pass is open, and completes the file once the pass may close. With no pass
    open it sleeps until one opens or closes (a real-time block never wakes it).
    However many passes a host makes, recording costs one thread.

    A disk that stops answering holds the thread inside one pass's write. Once
    it has been held there for stallMilliseconds, the other passes move to a
    fresh writer thread, which goes on with them; the held one keeps only that
    pass, gives it back when its write returns and ends. The move is looked
    for whenever a pass is added, while an offline capture waits for
    room, and on the message thread once a real-time capture finds its FIFO
    half full (requestRescue(), lock-free): so a stalled file never holds up
    the other passes' files, and a real-time pass only fails when its own
    disk stalls.

    A pass is shared between its owner and the writer thread (Client): its
    owner lets go of it without waiting (CaptureWriter::abandon()), and the
    writer thread completes its file when its disk work returns, then drops
    it. Every writer thread ends once it holds no pass and is no longer the
    current one.

    Held by every CaptureWriter of the process (getInstance()): the first one
    alive makes it, the last one to go stops the writer threads, waiting at
    most stopWaitMilliseconds for them to finish what they hold. A thread
    still held in the disk then is left to end on its own when its write
    returns, and the library is pinned (ModulePin) so that a host unloading
    it meanwhile never leaves that thread to return into unmapped code; it
    is joined (with a bounded wait) by whoever next uses the writer, or as
    the library's static objects go (at unload, or at the process's end once
    pinned).

    Thread contract
    - Construction, destruction, add() and wake() on any thread but a writer
      thread and a real-time audio thread (they lock and signal; none waits
      for the disk, destruction waits at most stopWaitMilliseconds).
    - requestRescue() on any thread (an atomic flag the message thread polls).
    - rescueStalledWrites() on any thread but a real-time audio thread.
    - Clients' service() runs on a writer thread only.
*/
class CaptureWriterThread
{
public:
    /** A recording pass as the writer threads see it. */
    struct Client
    {
        virtual ~Client() = default;

        /** Writer thread: the pass's disk work for now; true while its file is open. */
        virtual bool service() = 0;

        /** Its owner let go of it (any thread). */
        virtual bool isAbandoned() const noexcept = 0;

        /** Let go of and completed: the writer thread drops it. */
        virtual bool isDone() const noexcept = 0;
    };

    /** How long one disk operation may hold the writer thread before the other passes move on without it. */
    static constexpr int stallMilliseconds = 500;

    /** The longest the last writer to go waits for the writer threads. */
    static constexpr int stopWaitMilliseconds = 1000;

    CaptureWriterThread();
    ~CaptureWriterThread();

    /** The process's writer, made when no writer holds one. */
    static std::shared_ptr<CaptureWriterThread> getInstance();

    /** How many writer threads run in the process: one while any pass exists and no disk stalls, else none (for tests). */
    static int getRunningCount() noexcept;

    /** Waits up to timeoutMs for every writer thread of the process to have
        ended and joins them; true when none is left (for tests: a thread
        held in a stalled disk ends once the disk returns). */
    static bool waitUntilNoneRuns (int timeoutMs);

    /** Serves client from now on, until it is done. */
    void add (std::shared_ptr<Client> client);

    /** Has every writer thread look at its passes now rather than at its next period. */
    static void wake();

    /** A pass's FIFO fills: the message thread looks for a writer held in the disk. Lock-free. */
    void requestRescue() noexcept { rescuePoll.triggerAsyncUpdate(); }

    /** Moves the passes of a writer thread held in one disk operation for
        stallMilliseconds to a fresh thread. True while the writer thread is
        inside a disk operation that is not that old yet (worth looking again). */
    static bool rescueStalledWrites();

private:
    struct RescuePoll : PolledAsyncUpdater
    {
        ~RescuePoll() override { stopUpdates(); }
        void handleAsyncUpdate() override;
    };

    RescuePoll rescuePoll;

    JUCE_DECLARE_NON_COPYABLE (CaptureWriterThread)
};
