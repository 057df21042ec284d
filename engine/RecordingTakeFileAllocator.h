#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

/**
    Numbers and places the take files of every plug-in instance in the
    process: "Take " + number + ".flac" in a folder per day ("%Y-%m-%d")
    under the recordings folder. Numbers continue from the highest one found
    anywhere under that folder and are never handed out twice in a process.

    Thread contract: any thread. The counter is atomic; the lock only
    serialises the one-time scan of the disk. allocateTakeFile() touches the
    file system: never call it on the audio thread.
*/
class RecordingTakeFileAllocator
{
public:
    struct Reservation
    {
        juce::File file;
        int takeNumber = -1;
    };

    /** The process-wide instance (created when none is alive). */
    static std::shared_ptr<RecordingTakeFileAllocator> getInstance();

    /** The recordings root: music / "Dravolune" / "Recordings". */
    static juce::File getRecordingsRoot();

    /** Sets the counter from the disk once. */
    void initialiseTakeCounter();

    /** The highest take number under the recordings root, 0 when none. */
    static int findHighestTakeNumber();

    /** The take number a file name stands for (0 when it is not a take name). */
    static int parseTakeNumber (const juce::File& file);

    /** Reserves a new, empty take file in today's folder; {empty file, -1} on failure. */
    Reservation allocateTakeFile();

    int peekNextTakeNumber() const noexcept { return takeCounter.load(); }

private:
    std::atomic<int> takeCounter{0};
    juce::CriticalSection lock;
};
