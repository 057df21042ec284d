#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

/**
    Numbers and places the take files of every plug-in instance in the
    process: "Take " + number + ".flac" in a folder per day ("%Y-%m-%d")
    under the recordings folder. A take whose take file failed keeps its
    recorded input as "Take " + number + ".wav" instead, and that is a take
    too: numbers continue from the highest one found on a take file of
    either kind anywhere under that folder, a number that either kind holds
    in the day folder is never handed out, and none is handed out twice in a
    process.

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

    /** The highest take number under the recordings root ("Take N.flac" and "Take N.wav"), 0 when none. */
    static int findHighestTakeNumber();

    /** The take number a file name stands for (0 when it is not a take name). */
    static int parseTakeNumber (const juce::File& file);

    /** Reserves a new take number in today's folder: the take file's name
        (not made yet) and, beside it, the hidden file it is written to
        (TakeFileReservation::writingFileFor(), made empty); {none, -1} on failure. */
    Reservation allocateTakeFile();

    /** Where a take's recorded input is kept when its take file (reserved
        as takeFile) failed: "Take N.wav" beside it with its number, or, when
        that name is taken, with a new number that no take file of either
        kind in that folder holds. Not created; none when no number is free. */
    juce::File allocateKeptCaptureFile (const juce::File& takeFile);

    /** Where the recovery (RecordingRecovery) brings back a recording a
        process left behind: "Take N.wav" in dayFolder (a folder of the
        recordings root), with a number from the counter that no take holds
        in any day folder beside it ("Take N.flac", "Take N.wav", or the
        hidden ".Take N.flac.part" and ".Take N.wav.part" one is written
        under). Not created; none when no number is free. */
    juce::File allocateRecoveredTakeFile (const juce::File& dayFolder);

    /** The folder of the day of time under the recordings root ("%Y-%m-%d"). */
    static juce::File dayFolderFor (juce::Time time);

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
    static bool isNumberTakenUnder (const juce::File& root, const juce::File& dayFolder, int number);

    std::atomic<int> takeCounter{0};
    juce::CriticalSection lock;
};
