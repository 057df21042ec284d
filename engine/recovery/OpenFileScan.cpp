#include "engine/recovery/OpenFileScan.h"

#include "engine/recovery/ThisBoot.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace
{
    /** What tests put in place (the seams); nothing in the program. Never
        destroyed: a worker left behind may ask as the process's static
        objects go. */
    struct OpenFileScanSeams
    {
        std::mutex lock;
        std::vector<juce::File> shareFolders;
        int initialNamespaces = 0;
        std::vector<int> unreadablePids;

        static OpenFileScanSeams& get()
        {
            static auto* seams = new OpenFileScanSeams();
            return *seams;
        }
    };

    bool openFileScanIsTestShare (const juce::File& file)
    {
        auto& seams = OpenFileScanSeams::get();
        const std::lock_guard<std::mutex> sl (seams.lock);
        return std::any_of (seams.shareFolders.begin(), seams.shareFolders.end(), [&file] (const juce::File& folder)
                            { return file == folder || file.isAChildOf (folder); });
    }

    bool openFileScanIsTestInitialNamespace()
    {
        auto& seams = OpenFileScanSeams::get();
        const std::lock_guard<std::mutex> sl (seams.lock);
        return seams.initialNamespaces > 0;
    }

    bool openFileScanIsTestUnreadable (long pid)
    {
        auto& seams = OpenFileScanSeams::get();
        const std::lock_guard<std::mutex> sl (seams.lock);
        return std::find (seams.unreadablePids.begin(), seams.unreadablePids.end(), (int) pid) != seams.unreadablePids.end();
    }

    /** The file system types (statfs f_type, linux/magic.h and the file
        systems' own sources) whose files only this machine writes: local
        disks' and memory's. Any other (network, cluster, FUSE, a virtual
        machine's shared folder, one not known here) counts as a share. */
    bool openFileScanIsLocalType (unsigned long type)
    {
        constexpr unsigned long localTypes[] = {
            0xEF53UL,     // ext2, ext3, ext4
            0x58465342UL, // XFS
            0x9123683EUL, // Btrfs
            0x01021994UL, // tmpfs
            0xF2F52010UL, // F2FS
            0x794C7630UL, // overlayfs
            0x52654973UL, // ReiserFS
            0x3153464AUL, // JFS
            0x4D44UL,     // FAT (msdos, vfat)
            0x2011BAB0UL, // exFAT
            0x5346544EUL, // NTFS (ntfs, ntfs3)
            0x2FC12FC1UL, // ZFS
            0xCA451A4EUL, // bcachefs
            0x482BUL,     // HFS+
            0x4244UL,     // HFS
            0x3434UL,     // NILFS
            0x858458F6UL, // ramfs
            0x15013346UL, // UDF
        };

        return std::find (std::begin (localTypes), std::end (localTypes), type) != std::end (localTypes);
    }

    bool openFileScanIsNumber (const char* name)
    {
        if (*name == '\0')
            return false;

        for (; *name != '\0'; ++name)
            if (*name < '0' || *name > '9')
                return false;

        return true;
    }

    /** A small file of /proc read whole (its size says nothing); empty when it cannot be read. */
    std::string openFileScanRead (const char* path)
    {
        std::string text;
        const auto fd = ::open (path, O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            return text;

        char chunk[4096];

        for (;;)
        {
            const auto got = ::read (fd, chunk, sizeof (chunk));

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
            {
                if (got < 0)
                    text.clear();

                break;
            }

            text.append (chunk, (size_t) got);
        }

        ::close (fd);
        return text;
    }

    /** Whether /proc is mounted hiding processes (hidepid other than 0 or
        off): true when its mount cannot be found. The last mount at /proc
        is the one seen. */
    bool openFileScanProcHidesProcesses()
    {
        std::istringstream mounts (openFileScanRead ("/proc/self/mountinfo"));
        std::optional<std::string> procOptions;

        for (std::string line; std::getline (mounts, line);)
        {
            std::istringstream fields (line);
            std::string id, parent, device, root, mountPoint;
            fields >> id >> parent >> device >> root >> mountPoint;

            if (mountPoint != "/proc")
                continue;

            const auto separator = line.find (" - ");

            if (separator == std::string::npos)
                continue;

            std::istringstream after (line.substr (separator + 3));
            std::string type, source, options;
            after >> type >> source >> options;
            procOptions = type == "proc" ? std::optional<std::string> (options) : std::nullopt;
        }

        if (!procOptions.has_value())
            return true;

        std::istringstream options (*procOptions);

        for (std::string option; std::getline (options, option, ',');)
            if (option.rfind ("hidepid=", 0) == 0 && option != "hidepid=0" && option != "hidepid=off")
                return true;

        return false;
    }

    /** Whether the mounted /proc names processes and threads by the ids of
        this process's PID namespace (its "self" is this process's id). */
    bool openFileScanProcIdsAreOurs()
    {
        char self[32] = {};
        const auto length = ::readlink ("/proc/self", self, sizeof (self) - 1);
        return length > 0 && std::string (self, (size_t) length) == std::to_string ((long) ::getpid());
    }

    /** Whether /proc shows every process of this machine: this process is
        in the initial PID namespace (PROC_PID_INIT_INO), the mounted /proc
        is that namespace's (its "self" is this process's id), and /proc
        hides none. */
    bool openFileScanProcShowsEveryProcess()
    {
        constexpr ino_t initialNamespace = 0xEFFFFFFCU;

        if (!openFileScanIsTestInitialNamespace())
        {
            struct stat pidNamespace
            {
            };

            if (::stat ("/proc/self/ns/pid", &pidNamespace) != 0 || pidNamespace.st_ino != initialNamespace)
                return false;
        }

        return openFileScanProcIdsAreOurs() && !openFileScanProcHidesProcesses();
    }

    /** readdir, telling its end (nullptr, error 0) from a failure (nullptr, error set). */
    const dirent* openFileScanNext (DIR* folder, int& error)
    {
        errno = 0;
        const auto* entry = ::readdir (folder);
        error = entry == nullptr ? errno : 0;
        return entry;
    }

    /** Whether the threads a and b (ids in this process's PID namespace)
        share one descriptor table (kcmp): 0 when they do, above 0 when they
        do not, below 0 when it cannot be told (a thread that ended, kcmp
        refused or missing). */
    int openFileScanSameTable (long a, long b)
    {
#ifdef SYS_kcmp
        const auto compared = ::syscall (SYS_kcmp, (pid_t) a, (pid_t) b, KCMP_FILES, 0UL, 0UL);
        return compared < 0 ? -1 : (int) std::min (compared, 1L);
#else
        juce::ignoreUnused (a, b);
        return -1;
#endif
    }

    /** Whether the thread whose /proc folder is given has ended (its state
        zombie or dead): a thread's table goes before it turns zombie. False
        when it cannot be told. */
    bool openFileScanThreadEnded (const std::string& threadFolder)
    {
        const auto stat = openFileScanRead ((threadFolder + "/stat").c_str());
        const auto nameEnd = stat.rfind (')');

        if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size())
            return false;

        const auto state = stat[nameEnd + 2];
        return state == 'Z' || state == 'X' || state == 'x';
    }

    /** What reading one thread's descriptor table found. */
    enum class OpenFileScanTable
    {
        read,       ///< every entry read
        none,       ///< no table to read: the thread ended (a process's first thread whose others live on, or one that vanished)
        unreadable, ///< the table, or an entry of it, could not be read
    };

    /** Reads the descriptor table of the thread at threadFolder
        (/proc/<pid>/task/<tid>), setting found when an entry other than the
        number skip names own's file (the same device and inode). */
    OpenFileScanTable openFileScanReadTable (const std::string& threadFolder, const struct stat& own, int skip, bool& found)
    {
        const auto fdFolder = threadFolder + "/fd";
        const auto folderDescriptor = ::open (fdFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        // A thread that ended meanwhile, or one that ended before its
        // process (a first thread that left, its table gone: its folder is
        // then root's), holds nothing; any other refusal (another user's
        // process, one that is not dumpable) hides what it holds.
        if (folderDescriptor < 0)
            return errno == ENOENT || openFileScanThreadEnded (threadFolder) ? OpenFileScanTable::none
                                                                             : OpenFileScanTable::unreadable;

        DIR* descriptors = ::fdopendir (folderDescriptor);

        if (descriptors == nullptr)
        {
            ::close (folderDescriptor);
            return OpenFileScanTable::unreadable;
        }

        bool whole = true;
        int fdError = 0;

        while (const auto* fd = openFileScanNext (descriptors, fdError))
        {
            if (!openFileScanIsNumber (fd->d_name))
                continue;

            if (std::strtol (fd->d_name, nullptr, 10) == skip)
                continue;

            // The entry followed to what it opened: a name readlink gives
            // may be stale, or another file's after a rename.
            struct stat opened
            {
            };

            if (::fstatat (folderDescriptor, fd->d_name, &opened, 0) != 0)
            {
                whole = whole && errno == ENOENT;
                continue;
            }

            if (opened.st_dev == own.st_dev && opened.st_ino == own.st_ino)
            {
                found = true;
                break;
            }
        }

        whole = whole && (fdError == 0 || fdError == ENOENT);
        ::closedir (descriptors);
        return whole ? OpenFileScanTable::read : OpenFileScanTable::unreadable;
    }
} // namespace

bool OpenFileScan::isOnLocalFileSystem (int descriptor, const juce::File& file)
{
    if (openFileScanIsTestShare (file))
        return false;

    struct statfs info
    {
    };

    if (::fstatfs (descriptor, &info) != 0)
        return false;

    return openFileScanIsLocalType ((unsigned long) (unsigned int) info.f_type);
}

OpenFileScan::Openers OpenFileScan::findOtherOpeners (int ownDescriptor)
{
    struct stat own
    {
    };

    if (::fstat (ownDescriptor, &own) != 0)
        return Openers::unknown;

    bool complete = openFileScanProcShowsEveryProcess();
    const auto idsAreOurs = openFileScanProcIdsAreOurs(); // kcmp takes this namespace's ids
    DIR* processes = ::opendir ("/proc");

    if (processes == nullptr)
        return Openers::unknown;

    const auto self = (long) ::getpid();
    const auto caller = (long) ::gettid();
    bool found = false;
    bool sawSelf = false;
    int error = 0;

    while (!found)
    {
        const auto* entry = openFileScanNext (processes, error);

        if (entry == nullptr)
            break;

        if (!openFileScanIsNumber (entry->d_name))
            continue;

        const auto pid = std::strtol (entry->d_name, nullptr, 10);
        const auto isSelf = pid == self;

        if (openFileScanIsTestUnreadable (pid))
        {
            complete = false;
            continue;
        }

        // Every thread's table: a thread may have one of its own, and a
        // process whose first thread ended shows none under /proc/<pid>/fd.
        const auto tasks = std::string ("/proc/") + entry->d_name + "/task";
        DIR* threads = ::opendir (tasks.c_str());

        // A process that ended meanwhile held nothing.
        if (threads == nullptr)
        {
            complete = complete && errno == ENOENT;
            continue;
        }

        std::vector<long> tablesRead; // a thread of each table read
        int threadError = 0;

        while (!found)
        {
            const auto* thread = openFileScanNext (threads, threadError);

            if (thread == nullptr)
                break;

            if (!openFileScanIsNumber (thread->d_name))
                continue;

            const auto tid = std::strtol (thread->d_name, nullptr, 10);

            // The threads that share a table each show it: it is read once.
            if (idsAreOurs && std::any_of (tablesRead.begin(), tablesRead.end(), [tid] (long read)
                                           { return openFileScanSameTable (read, tid) == 0; }))
                continue;

            // The recovery's own descriptor is skipped in its own thread's
            // table only (one that cannot be told apart from it counts as
            // its: this program's threads share one).
            const auto skip = isSelf && (tid == caller || !idsAreOurs || openFileScanSameTable (caller, tid) <= 0) ? ownDescriptor : -1;
            const auto read = openFileScanReadTable (tasks + "/" + thread->d_name, own, skip, found);
            complete = complete && read != OpenFileScanTable::unreadable;

            if (read != OpenFileScanTable::none)
                tablesRead.push_back (tid);
        }

        complete = complete && (threadError == 0 || threadError == ENOENT);
        sawSelf = sawSelf || (isSelf && !tablesRead.empty());
        ::closedir (threads);
    }

    ::closedir (processes);

    if (found)
        return Openers::seen;

    // A /proc that does not show this process itself shows nothing to rely on.
    return complete && error == 0 && sawSelf ? Openers::none : Openers::unknown;
}

bool OpenFileScan::lastChangedBeforeBoot (int descriptor)
{
    struct stat info
    {
    };

    const auto boot = ThisBoot::began();

    if (!boot.has_value() || ::fstat (descriptor, &info) != 0)
        return false;

    const auto nanoseconds = [] (const timespec& t)
    { return (long long) t.tv_sec * 1000000000LL + (long long) t.tv_nsec; };

    return std::max (nanoseconds (info.st_mtim), nanoseconds (info.st_ctim)) < *boot;
}

std::optional<juce::Time> OpenFileScan::bootTime()
{
    if (const auto boot = ThisBoot::known())
        return juce::Time ((juce::int64) (*boot / 1000000LL));

    return std::nullopt;
}

OpenFileScan::Verdict OpenFileScan::judge (int ownDescriptor, const juce::File& file)
{
    // The scan comes after the open: another recovery working on the file
    // now is seen, or sees this one. On a share too: a process of this
    // machine that holds the file is told apart from a maker none can see.
    const auto openers = findOtherOpeners (ownDescriptor);

    if (openers == Openers::seen)
        return Verdict::seen;

    if (!isOnLocalFileSystem (ownDescriptor, file))
        return Verdict::share;

    return openers == Openers::none || lastChangedBeforeBoot (ownDescriptor) ? Verdict::abandoned : Verdict::unproven;
}

bool OpenFileScan::isProvablyAbandoned (int ownDescriptor, const juce::File& file)
{
    return judge (ownDescriptor, file) == Verdict::abandoned;
}

OpenFileScan::ScopedShareForTests::ScopedShareForTests (const juce::File& f)
    : folder (f)
{
    auto& seams = OpenFileScanSeams::get();
    const std::lock_guard<std::mutex> sl (seams.lock);
    seams.shareFolders.push_back (folder);
}

OpenFileScan::ScopedShareForTests::~ScopedShareForTests()
{
    auto& seams = OpenFileScanSeams::get();
    const std::lock_guard<std::mutex> sl (seams.lock);
    const auto it = std::find (seams.shareFolders.begin(), seams.shareFolders.end(), folder);

    if (it != seams.shareFolders.end())
        seams.shareFolders.erase (it);
}

OpenFileScan::ScopedInitialNamespaceForTests::ScopedInitialNamespaceForTests()
{
    auto& seams = OpenFileScanSeams::get();
    const std::lock_guard<std::mutex> sl (seams.lock);
    ++seams.initialNamespaces;
}

OpenFileScan::ScopedInitialNamespaceForTests::~ScopedInitialNamespaceForTests()
{
    auto& seams = OpenFileScanSeams::get();
    const std::lock_guard<std::mutex> sl (seams.lock);
    --seams.initialNamespaces;
}

OpenFileScan::ScopedUnreadableForTests::ScopedUnreadableForTests (int p)
    : pid (p)
{
    auto& seams = OpenFileScanSeams::get();
    const std::lock_guard<std::mutex> sl (seams.lock);
    seams.unreadablePids.push_back (pid);
}

OpenFileScan::ScopedUnreadableForTests::~ScopedUnreadableForTests()
{
    auto& seams = OpenFileScanSeams::get();
    const std::lock_guard<std::mutex> sl (seams.lock);
    const auto it = std::find (seams.unreadablePids.begin(), seams.unreadablePids.end(), pid);

    if (it != seams.unreadablePids.end())
        seams.unreadablePids.erase (it);
}
