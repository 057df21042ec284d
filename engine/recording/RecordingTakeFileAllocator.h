#pragma once

#include "engine/recording/TakeNumberCount.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

class RecordingOwnership;

/**
    Numbers and places the take files of every plug-in instance in the
    process: "Take " + number + ".flac" in a folder per day ("%Y-%m-%d")
    under the recordings folder. A take whose take file failed keeps its
    recorded input as "Take " + number + ".wav" instead, and that is a take
    too. A number that a take file of either kind, or the hidden file one is
    written under (".Take N.flac.part", ".Take N.wav.part"), holds in any
    day's folder when a number is handed out is never handed out, also when
    another process put it there since this one started (another host, or
    another process's startup recovery, which puts takes into earlier days'
    folders); none is handed out twice in a process. Each reservation brings
    the count of the disk up to date first (TakeNumberCount: only the
    folders that changed are read again) and numbers continue above the
    highest found.

    Thread contract: any thread but the audio thread (a reservation touches
    the file system). The counter is atomic; the lock serialises the count
    of the disk that each reservation makes.
*/
class RecordingTakeFileAllocator
{
public:
    struct Reservation
    {
        juce::File file;
        int takeNumber = -1;
        std::shared_ptr<RecordingOwnership> hold; // the process's hold on the hidden file
    };

    /** The process-wide instance (created when none is alive). */
    static std::shared_ptr<RecordingTakeFileAllocator> getInstance();

    /** The recordings root: music / "Dravolune" / "Recordings". */
    static juce::File getRecordingsRoot();

    /** Counts the disk once, when nothing has been reserved yet, so that the
        first reservation reads only what changed since. */
    void initialiseTakeCounter();

    /** The day folder of the takes recorded at time: the recordings root / "%Y-%m-%d". */
    static juce::File dayFolderFor (juce::Time time);

    /** The highest take number under the recordings root ("Take N.flac",
        "Take N.wav" and the hidden ".Take N.flac.part", ".Take N.wav.part"), 0 when none. */
    static int findHighestTakeNumber();

    /** The take number a file name stands for (0 when it is not a take name). */
    static int parseTakeNumber (const juce::File& file);

    /** Reserves a new take number in today's folder: the take file's name
        (not made yet) and, beside it, the hidden file it is written to
        (TakeFileReservation::writingFileFor(), made empty and held by this
        process); {none, -1} on failure. */
    Reservation allocateTakeFile();

    /** Where a take's recorded input is kept when its take file (reserved
        as takeFile) failed: "Take N.wav" beside it with its number, or, when
        that name is taken, with a new number above every take and hidden
        take file on the disk that no take file of either kind in that
        folder holds. Not created; none when no number is free. */
    juce::File allocateKeptCaptureFile (const juce::File& takeFile);

    /** A name for a recording a process left behind, kept as a take in
        dayFolder (made when missing; dayFolderFor() the day it was
        recorded): "Take N.wav", not made yet, N a number above every take
        and hidden take file on the disk that no take of this process was
        given. None when the folder cannot be made or no number is free. */
    juce::File allocateRecoveredTakeFile (const juce::File& dayFolder);

    int peekNextTakeNumber() const noexcept { return takeCounter.load(); }

    /** While one lives, every reservation of a take file first calls hold,
        where it would create and look up files in the recordings folder, as
        a recordings folder that stopped answering holds it: how tests reach
        that path. The program itself never makes one. Any thread. */
    class ScopedReservationHold
    {
    public:
        explicit ScopedReservationHold (std::function<void()> hold);
        ~ScopedReservationHold();

        ScopedReservationHold (const ScopedReservationHold&) = delete;
        ScopedReservationHold& operator= (const ScopedReservationHold&) = delete;
    };

private:
    static juce::File takeFileIn (const juce::File& folder, int number, const char* extension);
    static bool isNumberTakenIn (const juce::File& folder, int number);
    void raiseCounterAbove (int number) noexcept;

    /** Raises the counter above every number under the recordings root now. */
    void catchUpWithTheDisk();

    std::atomic<int> takeCounter{0};
    juce::CriticalSection lock;
    TakeNumberCount diskCount; // under lock
};
