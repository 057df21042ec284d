#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/**
    A process's hold on one of its recording files (a pass's temporary
    capture, a hidden take file being written): an exclusive lock (flock) on
    an open descriptor of the file. The operating system drops it when the
    descriptor closes, and so when the process ends, however it ends (a quit,
    a crash, a kill): a file that no process holds was left behind. Another
    process's startup recovery (RecordingRecovery) never touches a held file.

    The hold follows the file, not its name: a rename keeps it. It ends when
    the last holder lets go (the descriptor closes), which must not happen
    before the file is gone or handed on: the capture writer, the renderer
    and the take keeping the file share one hold.

    Some folders take no locks: a share whose lock service does not answer
    (NFS without its lock daemon says "No locks available"), shares and
    virtual-machine folders that refuse them. A file this process created
    there is its own all the same: the hold keeps the descriptor open (the
    process's own work goes on as on any disk) and records that the lock
    did not work (isLocked()). A recovery then takes such a file only on a
    proof that its maker ended (tryTakeLeftBehind(), OpenFileScan), and
    leaves it otherwise.

    Thread contract: any thread but the audio thread (they touch the disk);
    a hold is immutable once made and may be shared between threads. The
    seams on any thread.
*/
class RecordingOwnership
{
public:
    ~RecordingOwnership();

    /** Creates file (it must not exist: no link or file already there is
        followed, reused or emptied), readable and writable only by the user,
        and holds it before a byte is written. A file system that takes no
        lock does not stop it (the hold is then not locked). Should another
        process's recovery have removed the new file before it was locked,
        the name is made again (EEXIST's words in failure when something else
        took the name meanwhile). nullptr, with the system's words in failure,
        when it cannot be created. */
    static std::shared_ptr<RecordingOwnership> createHeld (const juce::File& file, juce::String& failure);

    /** Holds a file this process made and has not let go of (a hidden
        reservation it just created): opened without following a link,
        locked without waiting (a file system that takes no lock does not
        stop it). nullptr when it cannot be opened or another process holds
        it (the file goes on unheld: a recovery in another process may then
        take it once the process ends). */
    static std::shared_ptr<RecordingOwnership> holdOwn (const juce::File& file);

    /** Holds a recording input a track of this process comes to play
        from its file (TrackPlayedFiles): opened without following a link
        and without blocking, this user's regular file with one name (one
        tryTakeLeftBehind() could take), locked without waiting (a file
        system that takes no lock does not stop it: the open descriptor then
        stands for the hold). This process's own hold when one lives (a
        track that plays the file or asked for it: one lock, shared).
        nullptr when it cannot be opened, is no such file, or another
        process holds it (that process's hold keeps it).

        While it lives, another process's recovery leaves the file. This
        process's own recovery still takes it when the lock was taken
        (tryTakeLeftBehind() then shares this hold's lock, which proves that
        no other process holds the file), and the track follows where it
        moves it; where the lock failed, the descriptor keeps this
        process's recovery off the file too. */
    static std::shared_ptr<RecordingOwnership> holdPlayed (const juce::File& file);

    /** What tryTakeLeftBehind() found. */
    enum class Found
    {
        leftBehind,    ///< a regular file of the user that no process holds: now held by the caller
        heldElsewhere, ///< a live process holds it, or one may (its folder takes no locks): leave it alone
        notOurs        ///< a link, a second name of a file, not a regular file, another user's, gone, or changed while it was opened
    };

    /** Why tryTakeLeftBehind() left a file as heldElsewhere. */
    enum class Unproven
    {
        no,         ///< a live process holds it (its lock, or a descriptor of it seen), or it was taken or not ours
        onShare,    ///< its folder takes no locks and lies on a share: never provable here
        onLocalDisk ///< its folder takes no locks, on this machine's disk: the first start after a restart proves it
    };

    /** For the recovery: opens file without following a link and without
        blocking, checks that what it opened is the regular file of this user
        it listed (the same device and inode as the name's own lstat) with no
        other name (a hard link to a take is no capture), and tries to lock it
        without waiting (the lock of a holdPlayed() of this process is
        shared: the file is the caller's then). Where the lock fails for
        another reason than a holder (the folder takes no locks), the file
        is the caller's only on a proof that its maker ended
        (OpenFileScan::isProvablyAbandoned(): a local disk, no other
        descriptor of it seen, and a last change before this boot or a scan
        that saw every process of the machine); else heldElsewhere. On leftBehind, held receives the hold (its
        descriptor open for reading). unproven (optional) says why a file
        of a folder that takes no locks was left with no descriptor of it
        seen: there, what made it may have ended or live unseen. */
    static Found tryTakeLeftBehind (const juce::File& file, std::shared_ptr<RecordingOwnership>& held, Unproven* unproven = nullptr);

    /** For the recovery, a file tryTakeLeftBehind() left with no proof
        either way (Unproven): opened to be read only, with the same checks
        (not followed, this user's regular file as listed, no other name),
        and no lock asked. No hold: nothing may be written, named or removed
        through it unless a proof of its own says its maker ended (its
        isLocked() is false). nullptr when those checks fail. */
    static std::shared_ptr<RecordingOwnership> openToLook (const juce::File& file);

    /** The open descriptor (read-only for tryTakeLeftBehind() and openToLook(), read-write otherwise). */
    int getDescriptor() const noexcept { return descriptor; }

    /** Whether the name file still names the held file (the same device and
        inode, not followed through a link). */
    bool stillNames (const juce::File& file) const;

    /** Whether the file system took the lock; false: the open descriptor
        alone stands for the hold (its folder takes no locks). */
    bool isLocked() const noexcept { return locked; }

    /** While one lives, every lock on a file below folder fails with error
        (ENOLCK, EOPNOTSUPP...), as on a share whose locks fail: how tests
        reach that path. The program itself never makes one. */
    class ScopedFailingLocks
    {
    public:
        ScopedFailingLocks (const juce::File& folder, int error);
        ~ScopedFailingLocks();

        ScopedFailingLocks (const ScopedFailingLocks&) = delete;
        ScopedFailingLocks& operator= (const ScopedFailingLocks&) = delete;

    private:
        juce::File folder;
    };

    /** While one lives, createHeld() calls hold between its creation of a
        file and its lock on it, where another process's recovery may find
        the new file: how tests reach that moment. The program itself never
        makes one. */
    class ScopedCreationHold
    {
    public:
        explicit ScopedCreationHold (std::function<void()> hold);
        ~ScopedCreationHold();

        ScopedCreationHold (const ScopedCreationHold&) = delete;
        ScopedCreationHold& operator= (const ScopedCreationHold&) = delete;
    };

    RecordingOwnership (const RecordingOwnership&) = delete;
    RecordingOwnership& operator= (const RecordingOwnership&) = delete;

private:
    RecordingOwnership (int openDescriptor, bool lockTaken) noexcept;

    int descriptor = -1;
    bool locked = true;
};
