#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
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
    The recovery writes both before it names the take or removes anything
    (keep()), and this process tells it once the take has its name
    (learn()): the entry is the record from which a later start finishes
    what a process that ended began (readKept()).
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
    where it is now, in this process or any later one (which learns the
    earlier ones' through loadKept()), from memory.

    Thread contract: add(), keep(), forget(), readKept() and loadKept()
    touch the disk: the recovery worker (or a test's thread), never the
    message or audio thread. learn() only takes the lock.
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

    /** A recording as the user data folder keeps it: its entry's id (none
        when it could not be kept: it is told from memory) and its mark
        (none once told). */
    struct Kept
    {
        std::string id;
        Recording recording;
        juce::File mark;
    };

    /** Keeps a recording on its way back in the user data folder (its mark,
        then its entry, on the disk), before anything of it is named or
        removed; this process tells it only once it learn()s it. */
    static Kept keep (const Recording& recording);

    /** Learns a kept recording (one keep() wrote, or one readKept() found):
        with a mark, or kept nowhere, it waits to be told; without a mark it
        is known for findMoved() only. None twice. */
    static void learn (const Kept& kept);

    /** Removes what keep() wrote for a recording whose take could not be
        named after all (nothing else names it). */
    static void forget (const Kept& kept);

    /** Every entry kept on the disk now, of any process (none learned). */
    static std::vector<Kept> readKept();

    /** keep(), then learn(): a recording brought back, kept and told. */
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

    /** Where the recording that lay at formerFile lies now, when a recovery
        (of this process or an earlier one) moved it; none otherwise. */
    static juce::File findMoved (const juce::File& formerFile);

    /** Counts the moves findMoved() knows of: changes whenever it learns of
        one (this process's recovery moved it, or loadKept() read it), for
        those that follow them. */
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
