#pragma once

#include "common/LeavableThread.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

/**
    Brings back the recordings a process left behind when it ended before it
    could keep them (a host that quit right after a close on a slow or hung
    recordings disk, a crash, a kill): a pass's input still in the temporary
    folder, and the hidden ".Take N.*.part" files beside the takes.

    A run looks in the temporary folder for "Dravolune recording *.wav"
    files that no live process holds (RecordingOwnership): each such input
    becomes "Take N.wav" in the day folder of the day it was recorded (its
    last modification) with a number no take holds. It records before it
    destroys, each step on the disk before the next: the input's whole
    frames are copied beside the takes under the hidden ".Take N.wav.part"
    (WholeFileCopy, read from the held descriptor: the temporary file itself
    is never written), the copy's header made true to them and synced; the
    recording's untold mark, then its entry (RecoveredRecordings::keep(),
    naming the take and the input's place); the copy named "Take N.wav",
    replacing nothing; the take read back and compared with the input byte
    for byte; only then the input removed, if its name still names the file
    held. A process that ends at any step leaves every frame in the input or
    a take, and the next start finishes the job: an input an entry already
    names (the same place, length and time) is finished under that entry
    (its take named from the copy, or the copy made again, or, when the
    take holds the input's frames already, the input only removed), so it
    is told once and makes no second take; the copy is that input's by the
    entry, and its maker ended by the hold on the input, on a share whose
    locks fail too. A recording is told only once its take has its name. A
    copy that had no entry yet is a start of the input, which the parts
    step removes once the input came back. Each goes to RecoveredRecordings; none is placed on a track or
    enters an undo history. A capture whose header states more than the
    disk holds (a disk that filled as the writer completed it) comes back
    with the whole frames on the disk, when the header is the capture
    writer's own. Then, whatever became of the inputs, the hidden partial
    files that no live process holds follow (RecoveredParts), those that
    may be an input's that was not brought back left with it: one goes only
    once the audio it holds is whole in a file that exists, compared sample
    for sample, or when it holds none;
    anything else becomes a take of its own (its input gone with the
    temporary folder, as a reboot empties it), in the same order: entry
    first, then the name, then what it was made of goes. A capture with no
    whole frame is removed; anything else (a link, another user's file, a
    header that is no capture's, a size it cannot explain, an empty file)
    is left as it is, and so is a second name of a file (a hard link).
    Where the recordings folder does not answer, nothing is removed and the
    next start tries again; an input left because the recordings folder
    cannot be written or is missing where it cannot be made is kept to be
    told where it waits, with the folder and the reason
    (RecoveredRecordings::keepWaiting(), Waiting::Where::recordingsFolder);
    a day folder another process makes at the same moment is no failure
    (FolderMaking). In a folder that takes no locks, a
    file is taken only on a proof that its maker ended
    (RecordingOwnership::tryTakeLeftBehind(), OpenFileScan): it lies on this
    machine's own disk, no other descriptor of it is seen, and it last
    changed before this boot or a scan saw every process of the machine
    (none in another PID namespace, none unreadable). Otherwise, and always
    on a share, it is left to the process that made it, whatever became of
    that process; unless a descriptor of it was seen (a live process holds
    it), it is kept to be told once where it waits
    (RecoveredRecordings::keepWaiting()): a capture, or a hidden partial
    file whose audio is nowhere else (RecoveredParts). At its end, what was
    told where it waited and whose place is empty now is forgotten
    (RecoveredRecordings::forgetGoneWaiting()). Each file operation is a
    named step (RecoverySteps), where a test can end the process.

    Before it looks, a run loads what earlier processes brought back and
    kept (RecoveredRecordings::loadKept()): those no editor told yet whose
    take has its name are told in this process.

    The processors start it once per process, on a worker of its own
    (LeavableThread) owned by the process-wide instance they hold: the last
    processor going stops it with a short wait and leaves it behind when a
    disk holds it (it then ends at its next check, touching nothing more).

    Thread contract: startOncePerProcess() and destruction on any thread but
    the audio thread (neither waits on a disk; destruction waits at most
    stopWaitMilliseconds). run() touches the disk: the worker, or a test's
    thread, never the message or audio thread in the program. The seams on
    any thread.
*/
class RecordingRecovery
{
public:
    /** Where a run looks. */
    struct Folders
    {
        juce::File temporary;      ///< where passes capture: the system's temporary folder
        juce::File recordingsRoot; ///< where takes go: RecordingTakeFileAllocator::getRecordingsRoot()

        static Folders forThisSystem();
    };

    /** What a run did. */
    struct Outcome
    {
        std::vector<juce::File> recovered; ///< the takes brought back, as named now
        int removedEmpty = 0;              ///< captures with no whole frame, removed
        int failed = 0;                    ///< inputs left behind that could not be brought back (they stay)
        int heldElsewhere = 0;             ///< files a live process holds, left alone
        int removedParts = 0;              ///< hidden partial files removed
        bool stopped = false;              ///< asked to stop before its end
    };

    /** One run over folders, on the calling thread. shouldStop (optional) is
        asked between files and between the chunks of a copy. */
    static Outcome run (const Folders& folders, const std::function<bool()>& shouldStop = {});

    RecordingRecovery();

    /** Stops the worker within stopWaitMilliseconds, or leaves it behind. */
    ~RecordingRecovery();

    /** The process-wide instance (made when none lives); its worker starts
        when it is first asked for, unless the automatic start is off or a
        run of the process already reached its end (a run that an instance
        going stopped before its end does not count: the next instance
        starts another). The processors hold what it returns. */
    static std::shared_ptr<RecordingRecovery> startOncePerProcess();

    /** Turns the processors' automatic start on or off for the process (on
        unless set). The test program turns it off at its start, so that no
        test's processor recovers another test's recordings; the plug-in
        never sets it. */
    static void setAutomaticStartEnabled (bool enabled);

    /** While one lives, the automatic start is on, runs once more in the
        process (the next new instance starts it) and looks in folders: how
        tests reach the processors' start. Any thread. */
    class ScopedAutomaticStartForTests
    {
    public:
        explicit ScopedAutomaticStartForTests (Folders folders);
        ~ScopedAutomaticStartForTests();

        ScopedAutomaticStartForTests (const ScopedAutomaticStartForTests&) = delete;
        ScopedAutomaticStartForTests& operator= (const ScopedAutomaticStartForTests&) = delete;

    private:
        bool previousEnabled, previousCompleted;
    };

    /** While one lives, every run first calls hold where it would touch the
        recordings folder, as a recordings folder that stopped answering
        holds it: how tests reach that path. The program itself never makes
        one. Any thread. */
    class ScopedRecordingsHold
    {
    public:
        explicit ScopedRecordingsHold (std::function<void()> hold);
        ~ScopedRecordingsHold();

        ScopedRecordingsHold (const ScopedRecordingsHold&) = delete;
        ScopedRecordingsHold& operator= (const ScopedRecordingsHold&) = delete;
    };

    static constexpr int stopWaitMilliseconds = 100;

private:
    struct Work;

    std::shared_ptr<Work> work;
    LeavableThread worker;

    JUCE_DECLARE_NON_COPYABLE (RecordingRecovery)
};
