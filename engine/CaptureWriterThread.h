#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class CaptureWriter;

/**
    The process's one "Audio Writer Thread": it does the disk work of every
    recording pass (CaptureWriter) alive, one after the other: opens a pass's
    file, empties its FIFO into it every CaptureWriter::drainPeriodMs while any
    pass is open, and completes the file once the pass may close. With no pass
    open it sleeps until one opens or closes (a real-time block never wakes it).

    Shared by every CaptureWriter of the process (getInstance()): the first
    one alive makes it, the last one to go stops and joins it, on that one's
    thread, with a bounded wait. However many passes a host makes, recording
    costs one thread.

    Thread contract
    - add() and remove() on any thread but the writer thread itself. remove()
      waits while the writer thread works on that writer (a disk operation),
      so that the writer can go once it returns; the writer is never touched
      again.
    - wake() on any thread but a real-time audio thread (it signals an event).
    - The writers' service() runs on the writer thread only.
*/
class CaptureWriterThread : private juce::Thread
{
public:
    CaptureWriterThread();
    ~CaptureWriterThread() override;

    /** The process's writer thread, made when no writer holds one. */
    static std::shared_ptr<CaptureWriterThread> getInstance();

    /** How many writer threads run in the process: one while any pass exists, else none (for tests). */
    static int getRunningCount() noexcept { return running.load(); }

    void add (CaptureWriter& writer);
    void remove (CaptureWriter& writer);

    /** Has the thread look at its writers now rather than at its next period. */
    void wake() { notify(); }

private:
    void run() override;
    void compact();

    std::mutex lock;
    std::condition_variable serviceEnded;
    std::vector<CaptureWriter*> writers;
    CaptureWriter* servicing = nullptr; // the writer the thread works on now
    bool inRound = false;

    static std::atomic<int> running;

    JUCE_DECLARE_NON_COPYABLE (CaptureWriterThread)
};
