#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/**
    The recordings a startup recovery (RecordingRecovery) brought back from a
    process that ended before it could keep them (a quit on a slow or hung
    disk, a crash), until a musician is told, and where each one went.

    Told once, whenever it comes back: an open editor takes what is untold as
    it arrives; one that arrives with no editor open waits for the next that
    opens; one that no editor told before the process ended is told by a
    later process.

    Kept for good: each recording brought back is written to the per-user
    data folder / "Recovered recordings" as "<id>.xml" (where it is now, when
    it was recorded, its length, where it lay before), named once whole,
    and beside it an empty mark "<id>.untold" while no editor has told it.
    Telling it is removing the mark: of all the processes that hold it as
    untold (this one, any later one that loaded it, two running at once)
    only the one whose removal succeeded tells it. A recording whose entry
    or mark could not be written is told from memory. A later process reads
    these files as outside input (loadKept()): a bad entry is skipped.

    takeUntold() never touches the disk: it hands the marks it wants removed
    to a worker of the list's own and returns what is ready (told from
    memory, or claimed by that worker); the rest comes back to a later call
    as the worker claims it, so a user data folder that stopped answering
    holds only that worker, never the editor.

    Where it went: a project (a host's saved state, a cassette) may name a
    recording by the place it lay before the recovery moved it (a capture a
    take kept where it lay, in the temporary folder); findMoved() tells
    where it is now, from memory: the moves of this process, those kept
    before it started (loadKept()), and those another process kept since,
    which a load that finds its file gone reads first (loadNewMoves()).

    Thread contract: add(), loadKept() and loadNewMoves() touch the disk: a
    worker (the recovery's, a track's loader, a test's thread), never the
    message or audio thread.
    takeUntold() on the message thread (it never waits on a disk); the other
    calls on any thread but the audio thread (a lock guards the list briefly;
    hasUntold() and getMovedCount() only read an atomic). Never destroyed,
    nor anything its worker reaches: a worker left behind may run as the
    process's static objects go.
*/
class RecoveredRecordings
{
public:
    struct Recording
    {
        juce::File file;       ///< where it is now: "Take N.wav" in the day folder of the day it was recorded
        juce::Time recordedAt; ///< when its last audio reached the disk
        double seconds = 0.0;  ///< its length: the whole frames it holds
        juce::File formerFile; ///< where it lay before it was brought back (none: no place a project can name)
    };

    /** Adds a recording brought back, and keeps it in the user data folder. */
    static void add (Recording recording);

    /** Learns what earlier processes kept: every entry for findMoved(), and
        those still marked untold as untold here too (none twice). Once per
        process and folder it reads the folder to its end (a run cut short
        by shouldStop, asked between files, reads it again next time). */
    static void loadKept (const std::function<bool()>& shouldStop = {});

    /** Every recording brought back and not yet told of that is ready to
        tell, oldest first, each now told; the others are claimed meanwhile
        and come back to a later call (hasUntold() stays true until then). */
    static std::vector<Recording> takeUntold();

    /** Whether any is waiting to be told of (ready or still being claimed). */
    static bool hasUntold();

    /** Learns the moves other processes kept since this one last read the
        folder, for findMoved(): the entries it has not read yet, each read
        once, as outside input (a bad entry is skipped). What a load asks
        before it calls a file that is gone missing. Only the moves: an
        entry still marked untold is told by the process that wrote it, or
        by a later start (loadKept()). */
    static void loadNewMoves();

    /** Where the recording that lay at formerFile lies now, when a recovery
        (of this process or another) moved it and this process knows of it;
        none otherwise. */
    static juce::File findMoved (const juce::File& formerFile);

    /** Counts the moves findMoved() knows of: changes whenever it learns of
        one (this process's recovery moved it, or loadKept() or
        loadNewMoves() read it), for those that follow them. */
    static int getMovedCount();

    /** Where the entries are kept: the user data folder / "Recovered recordings". */
    static juce::File getKeptFolder();

    /** Called as the last user of the recordings goes (the process-wide
        recovery): when the list's worker is in a claim then, the library
        stays mapped for it (ModulePin), since a host may unload it next. */
    static void keepLibraryForWorkInFlight();

    /** While one lives, every touch of the kept folder (a write, a read, a
        mark's removal) first calls hold, as a user data folder that stopped
        answering holds it: how tests reach that path. Any thread. */
    class ScopedKeptFolderHold
    {
    public:
        explicit ScopedKeptFolderHold (std::function<void()> hold);
        ~ScopedKeptFolderHold();

        ScopedKeptFolderHold (const ScopedKeptFolderHold&) = delete;
        ScopedKeptFolderHold& operator= (const ScopedKeptFolderHold&) = delete;
    };
};
