#include "engine/OpenFileScan.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace
{
    /** The folders a test made shares (ScopedShareForTests); none in the
        program. Never destroyed: a worker left behind may ask as the
        process's static objects go. */
    struct OpenFileScanShares
    {
        std::mutex lock;
        std::vector<juce::File> folders;

        static OpenFileScanShares& get()
        {
            static auto* shares = new OpenFileScanShares();
            return *shares;
        }
    };

    bool openFileScanIsTestShare (const juce::File& file)
    {
        auto& shares = OpenFileScanShares::get();
        const std::lock_guard<std::mutex> sl (shares.lock);
        return std::any_of (shares.folders.begin(), shares.folders.end(), [&file] (const juce::File& folder)
                            { return file == folder || file.isAChildOf (folder); });
    }

    /** The file system types (statfs f_type) whose files another computer
        may write, or whose openers no scan of this machine sees: network and
        cluster file systems, FUSE (sshfs and many shares go through it), and
        the folders a virtual machine shares with its host. */
    bool openFileScanIsShareType (unsigned long type)
    {
        constexpr unsigned long shareTypes[] = {
            0x6969UL,     // NFS
            0x517BUL,     // SMB
            0xFF534D42UL, // CIFS
            0xFE534D42UL, // SMB2
            0x65735546UL, // FUSE (sshfs, virtiofs, many shares)
            0x01021997UL, // 9P (virtual machines' and WSL's shared folders)
            0x00C36400UL, // Ceph
            0x5346414FUL, // AFS
            0x6B414653UL, // kAFS
            0x73757245UL, // Coda
            0x564CUL,     // NCP
            0x786F4256UL, // VirtualBox shared folders
            0x01161970UL, // GFS2
            0x7461636FUL, // OCFS2
            0x47504653UL, // GPFS
            0x0BD00BD0UL, // Lustre
            0x19830326UL, // FhGFS / BeeGFS
            0xBACBACBCUL, // VMware's shared folders (vmhgfs)
            0x20030528UL, // OrangeFS (PVFS2)
        };

        return std::find (std::begin (shareTypes), std::end (shareTypes), type) != std::end (shareTypes);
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

    return !openFileScanIsShareType ((unsigned long) (unsigned int) info.f_type);
}

bool OpenFileScan::isOpenElsewhere (int ownDescriptor)
{
    struct stat own
    {
    };

    if (::fstat (ownDescriptor, &own) != 0)
        return true;

    DIR* processes = ::opendir ("/proc");

    if (processes == nullptr)
        return true;

    const auto self = (long) ::getpid();
    bool found = false;
    bool sawSelf = false;

    while (!found)
    {
        const auto* entry = ::readdir (processes);

        if (entry == nullptr)
            break;

        if (!openFileScanIsNumber (entry->d_name))
            continue;

        const auto pid = std::strtol (entry->d_name, nullptr, 10);
        const auto isSelf = pid == self;
        const auto fdFolder = std::string ("/proc/") + entry->d_name + "/fd";
        const auto folderDescriptor = ::open (fdFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        // Another user's process, or one that ended meanwhile.
        if (folderDescriptor < 0)
            continue;

        DIR* descriptors = ::fdopendir (folderDescriptor);

        if (descriptors == nullptr)
        {
            ::close (folderDescriptor);
            continue;
        }

        sawSelf = sawSelf || isSelf;

        while (const auto* fd = ::readdir (descriptors))
        {
            if (!openFileScanIsNumber (fd->d_name))
                continue;

            if (isSelf && std::strtol (fd->d_name, nullptr, 10) == ownDescriptor)
                continue;

            // The entry followed to what it opened: a name readlink gives
            // may be stale, or another file's after a rename.
            struct stat opened
            {
            };

            if (::fstatat (folderDescriptor, fd->d_name, &opened, 0) == 0 && opened.st_dev == own.st_dev && opened.st_ino == own.st_ino)
            {
                found = true;
                break;
            }
        }

        ::closedir (descriptors);
    }

    ::closedir (processes);

    // A /proc that does not show this process itself shows nothing to rely on.
    return found || !sawSelf;
}

OpenFileScan::ScopedShareForTests::ScopedShareForTests (const juce::File& f)
    : folder (f)
{
    auto& shares = OpenFileScanShares::get();
    const std::lock_guard<std::mutex> sl (shares.lock);
    shares.folders.push_back (folder);
}

OpenFileScan::ScopedShareForTests::~ScopedShareForTests()
{
    auto& shares = OpenFileScanShares::get();
    const std::lock_guard<std::mutex> sl (shares.lock);
    const auto it = std::find (shares.folders.begin(), shares.folders.end(), folder);

    if (it != shares.folders.end())
        shares.folders.erase (it);
}
