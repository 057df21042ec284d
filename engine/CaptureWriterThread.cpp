#include "engine/CaptureWriterThread.h"

#include "common/SharedInstanceHolder.h"
#include "engine/CaptureWriter.h"

#include <algorithm>

std::atomic<int> CaptureWriterThread::running{0};

CaptureWriterThread::CaptureWriterThread()
    : juce::Thread ("Audio Writer Thread")
{
    running.fetch_add (1);
}

CaptureWriterThread::~CaptureWriterThread()
{
    // The last writer went: the thread only sleeps or finishes a round
    // without writers. Generous all the same: a loaded machine may not run
    // it for a while.
    signalThreadShouldExit();
    notify();
    stopThread (10000);
    running.fetch_sub (1);
}

std::shared_ptr<CaptureWriterThread> CaptureWriterThread::getInstance()
{
    return SharedInstanceHolder<CaptureWriterThread>::getInstance();
}

void CaptureWriterThread::add (CaptureWriter& writer)
{
    {
        const std::lock_guard<std::mutex> sl (lock);
        writers.push_back (&writer);
    }

    if (!isThreadRunning())
        startThread();
}

void CaptureWriterThread::remove (CaptureWriter& writer)
{
    std::unique_lock<std::mutex> sl (lock);
    serviceEnded.wait (sl, [&]
                       { return servicing != &writer; });

    // Emptied during a round (which goes by index), dropped after it.
    for (auto& slot : writers)
        if (slot == &writer)
            slot = nullptr;

    if (!inRound)
        compact();
}

void CaptureWriterThread::compact()
{
    writers.erase (std::remove (writers.begin(), writers.end(), nullptr), writers.end());
}

void CaptureWriterThread::run()
{
    while (!threadShouldExit())
    {
        bool anyOpen = false;

        {
            std::unique_lock<std::mutex> sl (lock);
            inRound = true;

            // By index, unlocked while a writer is served: writers come and
            // go meanwhile.
            for (size_t i = 0; i < writers.size(); ++i)
            {
                if (writers[i] == nullptr)
                    continue;

                servicing = writers[i];
                sl.unlock();
                anyOpen = servicing->service() || anyOpen;
                sl.lock();
                servicing = nullptr;
                serviceEnded.notify_all();
            }

            inRound = false;
            compact();
        }

        wait (anyOpen ? CaptureWriter::drainPeriodMs : -1);
    }
}
