#pragma once

#include <juce_core/juce_core.h>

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

    Thread contract: any thread but the audio thread (they touch the disk);
    a hold is immutable once made and may be shared between threads.
*/
class RecordingOwnership
{
public:
    ~RecordingOwnership();

    /** Creates file (it must not exist: no link or file already there is
        followed, reused or emptied), readable and writable only by the user,
        and holds it before a byte is written. nullptr, with the system's
        words in failure, when it cannot be created or held. */
    static std::shared_ptr<RecordingOwnership> createHeld (const juce::File& file, juce::String& failure);

    /** Holds a file this process made and has not let go of (a hidden
        reservation it just created): opened without following a link,
        locked without waiting. nullptr when that fails (the file goes on
        unheld: a recovery in another process may then take it once the
        process ends). */
    static std::shared_ptr<RecordingOwnership> holdOwn (const juce::File& file);

    /** What tryTakeLeftBehind() found. */
    enum class Found
    {
        leftBehind,    ///< a regular file of the user that no process holds: now held by the caller
        heldElsewhere, ///< a live process holds it: leave it alone
        notOurs        ///< a link, not a regular file, another user's, gone, or changed while it was opened
    };

    /** For the recovery: opens file without following a link and without
        blocking, checks that what it opened is the regular file of this user
        it listed (the same device and inode as the name's own lstat), and
        tries to lock it without waiting. On leftBehind, held receives the
        hold (its descriptor open for reading). */
    static Found tryTakeLeftBehind (const juce::File& file, std::shared_ptr<RecordingOwnership>& held);

    /** The open descriptor (read-only for tryTakeLeftBehind(), read-write otherwise). */
    int getDescriptor() const noexcept { return descriptor; }

    /** Whether the name file still names the held file (the same device and
        inode, not followed through a link). */
    bool stillNames (const juce::File& file) const;

    RecordingOwnership (const RecordingOwnership&) = delete;
    RecordingOwnership& operator= (const RecordingOwnership&) = delete;

private:
    explicit RecordingOwnership (int openDescriptor) noexcept;

    int descriptor = -1;
};
