#include "InstanceLock.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

InstanceLock::InstanceLock (const juce::File& lockFile)
{
    if (!lockFile.getParentDirectory().createDirectory())
        return;

    descriptor = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (descriptor < 0)
        return;

    // A process lock (not an open-file one): the system names its owner to
    // a process that finds it held.
    struct flock whole
    {
    };
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;

    if (::fcntl (descriptor, F_SETLK, &whole) == 0)
    {
        outcome = Outcome::held;
        return;
    }

    if (errno != EACCES && errno != EAGAIN)
        return;

    struct flock found = whole;

    if (::fcntl (descriptor, F_GETLK, &found) == 0 && found.l_type != F_UNLCK)
    {
        owner = found.l_pid;

        // Only a process of ours, in our own PID namespace (a pid of 0 is
        // none the system could name).
        if (owner > 0)
            ::kill (owner, SIGUSR1);
    }

    outcome = Outcome::heldElsewhere;
}

InstanceLock::~InstanceLock()
{
    if (descriptor >= 0)
        ::close (descriptor);
}
