#pragma once

#include "engine/recovery/ThisBoot.h"

#include <juce_core/juce_core.h>

#include <optional>

/**
    What a recovery asks of a file whose folder takes no locks (a share whose
    locks fail, a file system that refuses them), to tell whether the process
    that made it has provably ended. No lock says so there: the file is taken
    only on a proof, and left to its maker otherwise.

    The rule (isProvablyAbandoned()): the file lies on a file system this
    machine alone writes (a type on a list of local disk and memory file
    systems: any other, or one that cannot be told, counts as a share, where
    another computer may be writing it), no descriptor of it but the
    recovery's own is seen, and its maker has provably ended, by either

    - the boot: the file's last change (the later of its modification and
      its status change) came before this machine's current boot, so no
      process alive now can have been writing it. The boot is the earliest
      this boot has shown (ThisBoot::began(): a clock stepped forward
      since it was noted does not move it); or

    - a complete scan: every process of this machine shows its descriptors
      here (this process is in the initial PID namespace and /proc is that
      namespace's own, /proc hides no process, and every thread's table,
      /proc/<pid>/task/<tid>/fd, could be read: a thread may hold a table
      of its own, and a process whose first thread ended shows none under
      /proc/<pid>/fd), and none but the recovery's names the file (the same
      device and inode). Every recording file's maker keeps a descriptor of
      it open for the file's whole life (RecordingOwnership).

    A process in another PID namespace (a sandboxed host), another user's or
    one whose descriptors cannot be read (not dumpable) is never seen by a
    scan: where one may exist, only the boot proves. judge() also says what
    stands in the way of a file it does not prove abandoned (a descriptor
    seen, a share, or no proof yet), for the recovery to tell the musician
    where a recording waits.

    A recovery keeps the descriptor it opened while it works on the file and
    opens it before it scans: two recoveries that see each other's
    descriptors never both take one file.

    Thread contract: any thread but the audio and message threads (they
    touch the disk and /proc); the seams on any thread.
*/
namespace OpenFileScan
{
    /** Whether descriptor's file lies on a file system of this machine
        alone: a local disk's or memory's type (ext2/3/4, XFS, Btrfs, tmpfs,
        F2FS, overlayfs, ReiserFS, JFS, FAT, exFAT, NTFS, ZFS, bcachefs, HFS,
        NILFS, ramfs, UDF). Any other type counts as a share (network,
        cluster, FUSE, a virtual machine's shared folder, or one unknown):
        another computer may hold it open, and no scan here sees it. False
        when the file system cannot be told. file is the name it was opened
        by (for the test seam). */
    bool isOnLocalFileSystem (int descriptor, const juce::File& file);

    /** What a scan of this machine's processes found of a file's descriptors. */
    enum class Openers
    {
        none,   ///< every process's descriptors were read, and none names the file but the caller's own
        seen,   ///< another descriptor names the file
        unknown ///< none seen, but the scan could not see every process (another namespace's, hidden ones, unreadable descriptors)
    };

    /** Looks for a descriptor other than ownDescriptor (of the calling
        thread's table), in any thread's table of this process or any other
        (/proc/<pid>/task/<tid>/fd; a table its threads share is read once),
        that names the same file (the same device and inode). none only when
        the scan saw every table of every process of the machine (a thread
        that ended holds none); unknown when the file cannot be told. */
    Openers findOtherOpeners (int ownDescriptor);

    /** Whether descriptor's file last changed (the later of its
        modification and its status change) before this machine's current
        boot, as early as it has shown it (ThisBoot::began()). False when
        either cannot be told. */
    bool lastChangedBeforeBoot (int descriptor);

    /** When this machine's current boot began, as early as this process
        has seen it (ThisBoot::known(): the lower of /proc/stat's btime, in
        whole seconds that do not pass the boot, and what the recovery
        noted of this boot; the test seam's time while one lives), or
        nothing when it cannot be read. Something last written before it
        was made by a process that has ended. Reads only the kernel's /proc
        and memory, never a disk: any thread but the audio thread. */
    std::optional<juce::Time> bootTime();

    /** What the recovery's rule finds of a file in a folder that takes no
        locks (judge()). */
    enum class Verdict
    {
        abandoned, ///< its maker provably ended: the recovery may take it
        seen,      ///< another descriptor of it is open: a live process holds it
        share,     ///< no other descriptor seen, but it lies on a share: never provable here
        unproven   ///< on a local disk, no other descriptor seen, but neither proof holds (a restart brings the boot's)
    };

    /** The recovery's rule for a file in a folder that takes no locks,
        opened (ownDescriptor) before it asks: abandoned when it lies on a
        local file system, no other descriptor of it is seen, and its maker
        provably ended (it last changed before the boot, or the scan saw
        every process); else what stands in the way. */
    Verdict judge (int ownDescriptor, const juce::File& file);

    /** judge() == Verdict::abandoned. */
    bool isProvablyAbandoned (int ownDescriptor, const juce::File& file);

    /** While one lives, every file below folder counts as lying on a share:
        how tests reach that path. The program itself never makes one. */
    class ScopedShareForTests
    {
    public:
        explicit ScopedShareForTests (const juce::File& folder);
        ~ScopedShareForTests();

        ScopedShareForTests (const ScopedShareForTests&) = delete;
        ScopedShareForTests& operator= (const ScopedShareForTests&) = delete;

    private:
        juce::File folder;
    };

    /** While one lives, this machine counts as booted anew at bootTime:
        another boot (its own boot id), begun then (the latest made counts).
        How tests make a restart. The program itself never makes one. */
    using ScopedBootTimeForTests = ThisBoot::ScopedBootForTests;

    /** While one lives, this process's PID namespace counts as the initial
        one (a machine's test process may run in a container's): how tests
        reach a complete scan. The program itself never makes one. */
    class ScopedInitialNamespaceForTests
    {
    public:
        ScopedInitialNamespaceForTests();
        ~ScopedInitialNamespaceForTests();

        ScopedInitialNamespaceForTests (const ScopedInitialNamespaceForTests&) = delete;
        ScopedInitialNamespaceForTests& operator= (const ScopedInitialNamespaceForTests&) = delete;
    };

    /** While one lives, the descriptors of the process pid count as
        unreadable, as another user's or a process that is not dumpable:
        how tests reach that path. The program itself never makes one. */
    class ScopedUnreadableForTests
    {
    public:
        explicit ScopedUnreadableForTests (int pid);
        ~ScopedUnreadableForTests();

        ScopedUnreadableForTests (const ScopedUnreadableForTests&) = delete;
        ScopedUnreadableForTests& operator= (const ScopedUnreadableForTests&) = delete;

    private:
        int pid;
    };
} // namespace OpenFileScan
