/*
 * Holds a recording file through an exclusive flock on a descriptor that RecordingOwnership owns
 * and closes when destroyed. createHeld makes a new file and locks it, waiting if needed; holdOwn
 * and tryTakeLeftBehind lock an existing file without waiting. tryTakeLeftBehind compares an lstat
 * of the name with an fstat of what it opened, so a file swapped in between is refused. stillNames
 * makes the same comparison later, before a caller deletes by name.
 */
#include "engine/RecordingOwnership.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    juce::String recordingOwnershipError (int error)
    {
        return juce::String (std::strerror (error));
    }

    /** flock, retried when a signal cut it short. */
    int recordingOwnershipLock (int descriptor, int operation)
    {
        int result = 0;

        do
            result = ::flock (descriptor, operation);
        while (result != 0 && errno == EINTR);

        return result;
    }
} // namespace

RecordingOwnership::RecordingOwnership (int openDescriptor) noexcept
    : descriptor (openDescriptor)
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
    // O_EXCL with O_CREAT fails on anything already at the path, a symlink included.
    const auto fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);

    if (fd < 0)
    {
        failure = recordingOwnershipError (errno);
        return nullptr;
    }

    // A new, empty file: only another process's recovery looking at it this
    // very moment can hold it, and that one lets go of an empty file at once.
    if (recordingOwnershipLock (fd, LOCK_EX) != 0)
    {
        // errno is read before close and unlink, which could overwrite it.
        failure = recordingOwnershipError (errno);
        ::close (fd);
        ::unlink (path.toRawUTF8());
        return nullptr;
    }

    return std::shared_ptr<RecordingOwnership> (new RecordingOwnership (fd));
}

std::shared_ptr<RecordingOwnership> RecordingOwnership::holdOwn (const juce::File& file)
{
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return nullptr;

    struct stat info
    {
    };

    // LOCK_NB makes a file locked elsewhere fail at once instead of blocking.
    if (::fstat (fd, &info) != 0 || !S_ISREG (info.st_mode) || info.st_uid != ::geteuid() || recordingOwnershipLock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (fd);
        return nullptr;
    }

    return std::shared_ptr<RecordingOwnership> (new RecordingOwnership (fd));
}

RecordingOwnership::Found RecordingOwnership::tryTakeLeftBehind (const juce::File& file, std::shared_ptr<RecordingOwnership>& held)
{
    // Every return but leftBehind leaves held empty.
    held.reset();
    const auto path = file.getFullPathName();

    struct stat listed
    {
    };

    if (::lstat (path.toRawUTF8(), &listed) != 0 || !S_ISREG (listed.st_mode) || listed.st_uid != ::geteuid())
        return Found::notOurs;

    // No link is followed, a fifo put in its place does not block the open.
    const auto fd = ::open (path.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return Found::notOurs;

    struct stat opened
    {
    };

    if (::fstat (fd, &opened) != 0 || !S_ISREG (opened.st_mode) || opened.st_uid != ::geteuid() || opened.st_dev != listed.st_dev || opened.st_ino != listed.st_ino)
    {
        ::close (fd);
        return Found::notOurs;
    }

    if (recordingOwnershipLock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        // EWOULDBLOCK means another open descriptor holds the lock; any other error counts as
        // notOurs.
        const auto error = errno;
        ::close (fd);
        return error == EWOULDBLOCK ? Found::heldElsewhere : Found::notOurs;
    }

    held = std::shared_ptr<RecordingOwnership> (new RecordingOwnership (fd));
    return Found::leftBehind;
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
