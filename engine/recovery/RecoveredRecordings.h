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
    later process. Told means shown: a recording counts as told once an
    editor on the screen put it on its notice. An editor takes recordings
    through a Teller, and takes only those it shows in the same call; one
    its Teller claimed and that it had not shown when it went (closed, or
    destroyed by a host at once) is given back: untold again, here and on
    the disk, for the next editor of this process or of a later one.

    Kept for good: each recording brought back is written to the per-user
    data folder / "Recovered recordings" as "<id>.xml" (where it is now, when
    it was recorded, its length, where it lay before), named once whole,
    and beside it an empty mark "<id>.untold" while no editor has told it.
    The recovery writes both before it names the take or removes anything
    (keep()), and this process tells it once the take has its name
    (learn()): the entry is the record from which a later start finishes
    what a process that ended began (readKept()). A later process tells
    only an entry whose take has its name (loadKept()); one whose take is
    not named yet is told by the start that names it.
    Claiming it is removing the mark: of all the processes that hold it as
    untold (this one, any later one that loaded it, two running at once)
    only the one whose removal succeeded may tell it. Giving it back is
    making the mark again (a new file, never one already there): from then
    on whichever process removes it first tells it. A recording whose entry
    or mark could not be written is told from memory, and so is one whose
    mark could not be made again. A later process reads these files as
    outside input (loadKept()): a bad entry is skipped.

    A Teller never touches the disk: it hands the marks it wants removed, and
    those it gives back, to a worker of the list's own, and takeUntold()
    returns what is ready (told from memory, or claimed by that worker); the
    rest comes back to a later call as the worker claims it, so a user data
    folder that stopped answering holds only that worker, never the editor.

    Known limit: a process that ends between a claim and its showing or its
    giving back (a crash then, or a quit while the folder does not answer
    the worker) leaves that recording told by none.

    Where it went: a project (a host's saved state, a cassette) may name a
    recording by the place it lay before the recovery moved it (a capture a
    take kept where it lay, in the temporary folder); findMoved() tells
    where it is now, from memory: the moves of this process, those kept
    before it started (loadKept()), and those another process kept since,
    which a load that finds its file gone reads first (loadNewMoves()).

    Where one waits: a recording a recovery leaves where it lies because
    nothing proves that what made it ended (a capture in a folder that takes
    no locks: on a share, or on a local disk with no scan that saw every
    process) is told once too, with where it lies (keepWaiting(),
    Teller::takeWaiting()). Its entry "<key>.waiting" is named by the file's
    place, so that every start that finds it again knows it, whatever
    became of its inode; its mark "<key>.untold" is claimed and given back
    as a recording brought back's. Once a later start takes it, it is told
    as brought back, and its entry goes once its place is empty
    (forgetGoneWaiting()). So is an input a recovery took but could not
    bring back because the recordings folder failed (Where::recordingsFolder):
    its entry is named by its place, the folder and the reason, so that it
    is told again only when they change.

    Thread contract: add(), keep(), keepWaiting(), forgetGoneWaiting(),
    keptBeforeThisBoot(), forget(), readKept(),
    loadKept() and loadNewMoves() touch the disk: a worker (the recovery's, a track's
    loader, a test's thread), never the message or audio thread. learn() only takes the lock. A Teller is made,
    used and destroyed on the message thread (it never waits on a disk);
    the other calls on any thread but the audio thread (a lock guards the
    list briefly; hasUntold() and getMovedCount() only read an atomic).
    Never destroyed, nor anything its worker reaches: a worker left behind
    may run as the process's static objects go.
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

    /** A recording a recovery left where it lies (a capture in the
        temporary folder, a hidden take file or copy beside the takes)
        because nothing proves that what made it ended. */
    struct Waiting
    {
        enum class Where
        {
            share,           ///< on a share whose locks fail: the plug-in never takes it
            localDisk,       ///< on a local disk whose locks fail: it comes back at the first start after a restart
            recordingsFolder ///< taken, but the recordings folder failed: it comes back at the next start that can write there
        };

        juce::File file;       ///< where it lies
        juce::Time recordedAt; ///< when its last audio reached the disk
        double seconds = 0.0;  ///< its length: the whole frames it holds
        Where where = Where::share;
        juce::File renameTo;      ///< a hidden file beside the takes: the name to give it (in its folder, none bears it); none for a capture
        juce::File folder = {};   ///< Where::recordingsFolder: the recordings folder that failed
        juce::String reason = {}; ///< Where::recordingsFolder: what failed ("could not be written (Permission denied)")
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

    /** A recording left where it lies, to be told once: untold here when
        no start kept it before (its entry and mark then written, the mark
        first under a hidden name, named once the entry is there) or it is
        kept untold; nothing when it was told, or when this process knows it
        already. Its place alone makes it the same recording when a later
        start finds it again (RecoveredRecordingEntries::waitingKey()): a
        file an audio program saved over it, or that a share numbers afresh,
        is not told again. One whose entry cannot be kept is told from
        memory, once in this process. */
    static void keepWaiting (const Waiting& waiting);

    /** Forgets every recording left where it lies whose place is empty now
        (it came back as a take, or was moved or deleted): its entry and
        marks go, here and for every process (RecoveredRecordingEntries::
        forgetGoneWaiting()); a recording there later is kept anew. */
    static void forgetGoneWaiting();

    /** Whether kept's entry was written on this machine before its current
        boot: the process that wrote it, and the copy it made before it
        wrote it, have ended. */
    static bool keptBeforeThisBoot (const Kept& kept);

    /** keep(), then learn(): a recording brought back, kept and told. */
    static void add (Recording recording);

    /** Learns what earlier processes kept whose take has its name (a
        regular file there): every such entry for findMoved(), and those
        still marked untold as untold here too (none twice). An entry whose
        take is not named yet is left to the recovery that names it, which
        learns it then (this process's, or a later one's). Once per
        process and folder it reads the folder to its end (a run cut short
        by shouldStop, asked between files, reads it again next time). */
    static void loadKept (const std::function<bool()>& shouldStop = {});

    /** One that tells recordings brought back: an editor's. */
    class Teller
    {
    public:
        Teller();

        /** Gives back what it claimed and takeUntold() did not return. */
        ~Teller();

        /** Every recording brought back and not yet told of that is ready to
            tell, oldest first, each now told: the caller shows them all in
            the same call. The others are claimed meanwhile and come back to
            a later call (hasUntold() stays true until then). */
        std::vector<Recording> takeUntold();

        /** The same for the recordings left where they lie (keepWaiting()):
            those ready to tell, each now told; a caller that takes both
            shows them in the same call. */
        std::vector<Waiting> takeWaiting();

        Teller (const Teller&) = delete;
        Teller& operator= (const Teller&) = delete;

    private:
        const juce::uint64 id;
    };

    /** Whether any is waiting to be told of (ready, or still being claimed
        or given back), brought back or left where it lies. */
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

    /** A recording this process's recovery moved no longer lies at its
        former place too (its input was removed once its take held it): the
        count changes again, so that those that follow it, and leave a place
        that still holds its file as it is, follow now. */
    static void formerPlaceRemoved();

    /** Where the entries are kept: the user data folder / "Recovered recordings". */
    static juce::File getKeptFolder();

    /** Called as the last user of the recordings goes (the process-wide
        recovery): when the list's worker is at work then (a claim, a mark
        given back), the library stays mapped for it (ModulePin), since a
        host may unload it next. */
    static void keepLibraryForWorkInFlight();

    /** While one lives, every touch of the kept folder (a write, a read, a
        mark's removal or its making again) first calls hold, as a user data
        folder that stopped answering holds it: how tests reach that path,
        and the place between a claim and its showing. Any thread. */
    class ScopedKeptFolderHold
    {
    public:
        explicit ScopedKeptFolderHold (std::function<void()> hold);
        ~ScopedKeptFolderHold();

        ScopedKeptFolderHold (const ScopedKeptFolderHold&) = delete;
        ScopedKeptFolderHold& operator= (const ScopedKeptFolderHold&) = delete;
    };
};
