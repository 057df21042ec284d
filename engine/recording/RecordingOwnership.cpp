#include "engine/recording/RecordingOwnership.h"

#include "common/HoldSeam.h"
#include "engine/recovery/OpenFileScan.h"
#include "engine/recovery/ThisBoot.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
    juce::String recordingOwnershipError (int error)
    {
        return juce::String (std::strerror (error));
    }

    /** The folders whose locks a test made fail (ScopedFailingLocks), with
        the error each fails with; none in the program. Never destroyed: a
        worker left behind may lock a file as the process's static objects go. */
    struct RecordingOwnershipFailingLocks
    {
        std::mutex lock;
        std::vector<std::pair<juce::File, int>> folders;

        static RecordingOwnershipFailingLocks& get()
        {
            static auto* failing = new RecordingOwnershipFailingLocks();
            return *failing;
        }

        int errorFor (const juce::File& file)
        {
            const std::lock_guard<std::mutex> sl (lock);

            for (const auto& [folder, error] : folders)
                if (file.isAChildOf (folder))
                    return error;

            return 0;
        }
    };

    /** The call a test put between a creation and its lock (ScopedCreationHold); none in the program. */
    HoldSeam& recordingOwnershipCreationHold()
    {
        static auto* seam = new HoldSeam();
        return *seam;
    }

    /** The holds of this process for the recording inputs its tracks play
        (holdPlayed()), by the file they hold. Never destroyed: a worker left
        behind may take a file as the process's static objects go. */
    struct RecordingOwnershipPlayedHolds
    {
        struct Played
        {
            dev_t device;
            ino_t inode;
            std::weak_ptr<RecordingOwnership> hold;
        };

        std::mutex lock;
        std::vector<Played> holds;

        static RecordingOwnershipPlayedHolds& get()
        {
            static auto* played = new RecordingOwnershipPlayedHolds();
            return *played;
        }

        void add (const struct stat& info, const std::shared_ptr<RecordingOwnership>& hold)
        {
            const std::lock_guard<std::mutex> sl (lock);
            holds.erase (std::remove_if (holds.begin(), holds.end(), [] (const Played& p)
                                         { return p.hold.expired(); }),
                         holds.end());
            holds.push_back ({info.st_dev, info.st_ino, hold});
        }

        /** This process's played hold on the file info describes, if one lives. */
        std::shared_ptr<RecordingOwnership> find (const struct stat& info)
        {
            const std::lock_guard<std::mutex> sl (lock);

            for (const auto& p : holds)
                if (p.device == info.st_dev && p.inode == info.st_ino)
                    if (auto hold = p.hold.lock())
                        return hold;

            return nullptr;
        }
    };

    /** flock on file's descriptor, retried when a signal cut it short: 0, or the error. */
    int recordingOwnershipLock (int descriptor, int operation, const juce::File& file)
    {
        if (const auto failing = RecordingOwnershipFailingLocks::get().errorFor (file); failing != 0)
            return failing;

        int result = 0;

        do
            result = ::flock (descriptor, operation);
        while (result != 0 && errno == EINTR);

        return result == 0 ? 0 : errno;
    }

    /** Whether a lock's error says another process holds the file (rather
        than that the file system takes no lock). */
    bool recordingOwnershipHeldByAnother (int error)
    {
        return error == EWOULDBLOCK;
    }
} // namespace

RecordingOwnership::RecordingOwnership (int openDescriptor, bool lockTaken) noexcept
    : descriptor (openDescriptor)
    , locked (lockTaken)
{
}

RecordingOwnership::~RecordingOwnership()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

std::shared_ptr<RecordingOwnership> RecordingOwnership::createHeld (const juce::File& file, juce::String& failure)
{
    const auto path = file.getFullPathName();

    // Another process's recovery may find the new, empty file before it is
    // locked, take it and remove it: the name is then made again. Each round
    // needs a recovery that found the name free of any holder at that very
    // moment; a few rounds are plenty.
    for (int round = 0; round < 8; ++round)
    {
        const auto fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);

        if (fd < 0)
        {
            failure = recordingOwnershipError (errno);
            return nullptr;
        }

        recordingOwnershipCreationHold().wait();

        // A recovery holds a new, empty file only for a moment. A file
        // system that takes no lock does not make the file any less this
        // process's: its descriptor stays open as long as the hold lives.
        // There only the boot may prove its maker ended: this boot is noted
        // before the file's first byte, so that no step of the clock makes
        // it look older than the boot (ThisBoot).
        const auto lockError = recordingOwnershipLock (fd, LOCK_EX, file);

        if (lockError != 0)
            ThisBoot::note();
        std::shared_ptr<RecordingOwnership> held (new RecordingOwnership (fd, lockError == 0));

        if (held->stillNames (file))
            return held;

        // The name went to another process meanwhile (removed, and maybe
        // made again): the file held here is nobody's any more.
    }

    failure = recordingOwnershipError (EEXIST);
    return nullptr;
}

namespace
{
    /** This user's regular file at file's name (not followed; with one name
        when oneName), opened with flags and locked without waiting: -1 when
        it is not one, or another process holds its lock; lockError receives
        the lock's outcome (0: locked; an error: a folder without locks). */
    int recordingOwnershipOpenAndLock (const juce::File& file, int flags, bool oneName, struct stat& info, int& lockError)
    {
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

        if (fd < 0)
            return -1;

        if (::fstat (fd, &info) != 0 || !S_ISREG (info.st_mode) || info.st_uid != ::geteuid() || (oneName && info.st_nlink != 1))
        {
            ::close (fd);
            return -1;
        }

        lockError = recordingOwnershipLock (fd, LOCK_EX | LOCK_NB, file);

        if (recordingOwnershipHeldByAnother (lockError))
        {
            ::close (fd);
            return -1;
        }

        return fd;
    }
} // namespace

std::shared_ptr<RecordingOwnership> RecordingOwnership::holdOwn (const juce::File& file)
{
    struct stat info
    {
    };
    int lockError = 0;
    const auto fd = recordingOwnershipOpenAndLock (file, O_RDWR, false, info, lockError);

    if (fd < 0)
        return nullptr;

    return std::shared_ptr<RecordingOwnership> (new RecordingOwnership (fd, lockError == 0));
}

std::shared_ptr<RecordingOwnership> RecordingOwnership::holdPlayed (const juce::File& file)
{
    struct stat info
    {
    };
    int lockError = 0;
    const auto fd = recordingOwnershipOpenAndLock (file, O_RDONLY, true, info, lockError);

    if (fd < 0)
    {
        // The lock another descriptor of this process holds (a track that
        // plays the file, or asked for it): that hold is shared.
        const auto path = file.getFullPathName();

        if (::lstat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1)
            return RecordingOwnershipPlayedHolds::get().find (info);

        return nullptr;
    }

    std::shared_ptr<RecordingOwnership> held (new RecordingOwnership (fd, lockError == 0));

    if (held->locked)
        RecordingOwnershipPlayedHolds::get().add (info, held);

    return held;
}

std::shared_ptr<RecordingOwnership> RecordingOwnership::openToLook (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat listed
    {
    };

    if (::lstat (path.toRawUTF8(), &listed) != 0 || !S_ISREG (listed.st_mode) || listed.st_uid != ::geteuid() || listed.st_nlink != 1)
        return nullptr;

    const auto fd = ::open (path.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return nullptr;

    struct stat opened
    {
    };

    if (::fstat (fd, &opened) != 0 || !S_ISREG (opened.st_mode) || opened.st_uid != ::geteuid() || opened.st_dev != listed.st_dev || opened.st_ino != listed.st_ino || opened.st_nlink != 1)
    {
        ::close (fd);
        return nullptr;
    }

    return std::shared_ptr<RecordingOwnership> (new RecordingOwnership (fd, false));
}

RecordingOwnership::Found RecordingOwnership::tryTakeLeftBehind (const juce::File& file, std::shared_ptr<RecordingOwnership>& held, Unproven* unproven)
{
    held.reset();

    if (unproven != nullptr)
        *unproven = Unproven::no;

    const auto path = file.getFullPathName();

    // One name only: a second name of a file (a hard link to a take, say)
    // is no file a recording left.
    struct stat listed
    {
    };

    if (::lstat (path.toRawUTF8(), &listed) != 0 || !S_ISREG (listed.st_mode) || listed.st_uid != ::geteuid() || listed.st_nlink != 1)
        return Found::notOurs;

    // No link is followed, a fifo put in its place does not block the open.
    const auto fd = ::open (path.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return Found::notOurs;

    struct stat opened
    {
    };

    if (::fstat (fd, &opened) != 0 || !S_ISREG (opened.st_mode) || opened.st_uid != ::geteuid() || opened.st_dev != listed.st_dev || opened.st_ino != listed.st_ino || opened.st_nlink != 1)
    {
        ::close (fd);
        return Found::notOurs;
    }

    const auto lockError = recordingOwnershipLock (fd, LOCK_EX | LOCK_NB, file);

    if (lockError == 0)
    {
        held = std::shared_ptr<RecordingOwnership> (new RecordingOwnership (fd, true));
        return Found::leftBehind;
    }

    // The lock is this process's own, for a track that plays the file: no
    // other process holds it. The hold's lock is shared (a descriptor of its
    // open file), so the file stays held whichever of the two goes first.
    if (recordingOwnershipHeldByAnother (lockError))
    {
        if (const auto played = RecordingOwnershipPlayedHolds::get().find (opened); played != nullptr)
        {
            if (const auto shared = ::fcntl (played->descriptor, F_DUPFD_CLOEXEC, 0); shared >= 0)
            {
                ::close (fd);
                held = std::shared_ptr<RecordingOwnership> (new RecordingOwnership (shared, true));
                return Found::leftBehind;
            }
        }
    }

    // No lock to go by: the file is left behind only on a proof that its
    // maker ended (OpenFileScan: a local disk, and a change before the boot
    // or a scan that saw every process). The descriptor opened above stays
    // open through the scan, so that another recovery scanning at the same
    // time finds it and leaves the file to this one.
    if (!recordingOwnershipHeldByAnother (lockError))
    {
        const auto verdict = OpenFileScan::judge (fd, file);

        if (verdict == OpenFileScan::Verdict::abandoned)
        {
            held = std::shared_ptr<RecordingOwnership> (new RecordingOwnership (fd, false));
            return Found::leftBehind;
        }

        if (unproven != nullptr && verdict != OpenFileScan::Verdict::seen)
            *unproven = verdict == OpenFileScan::Verdict::share ? Unproven::onShare : Unproven::onLocalDisk;
    }

    ::close (fd);
    return Found::heldElsewhere;
}

bool RecordingOwnership::stillNames (const juce::File& file) const
{
    struct stat named
    {
    };
    struct stat own
    {
    };

    return descriptor >= 0 && ::lstat (file.getFullPathName().toRawUTF8(), &named) == 0 && ::fstat (descriptor, &own) == 0 && S_ISREG (named.st_mode) && named.st_dev == own.st_dev && named.st_ino == own.st_ino;
}

RecordingOwnership::ScopedFailingLocks::ScopedFailingLocks (const juce::File& f, int error)
    : folder (f)
{
    auto& failing = RecordingOwnershipFailingLocks::get();
    const std::lock_guard<std::mutex> sl (failing.lock);
    failing.folders.emplace_back (folder, error);
}

RecordingOwnership::ScopedFailingLocks::~ScopedFailingLocks()
{
    auto& failing = RecordingOwnershipFailingLocks::get();
    const std::lock_guard<std::mutex> sl (failing.lock);
    const auto it = std::find_if (failing.folders.begin(), failing.folders.end(), [this] (const auto& entry)
                                  { return entry.first == folder; });

    if (it != failing.folders.end())
        failing.folders.erase (it);
}

RecordingOwnership::ScopedCreationHold::ScopedCreationHold (std::function<void()> hold)
{
    recordingOwnershipCreationHold().install (std::move (hold));
}

RecordingOwnership::ScopedCreationHold::~ScopedCreationHold()
{
    recordingOwnershipCreationHold().remove();
}
