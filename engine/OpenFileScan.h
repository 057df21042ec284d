#pragma once

#include <juce_core/juce_core.h>

/**
    What a recovery asks of a file whose folder takes no locks (a share whose
    locks fail, a file system that refuses them), to tell whether the process
    that made it has ended: whether the file lies on a file system of this
    machine alone (no other computer may be writing it), and whether any
    process of this machine has it open.

    Every recording file's maker keeps a descriptor of it open for the file's
    whole life, and a recovery keeps the one it opened while it works on the
    file: a recovery that opens the file first and only then finds no other
    descriptor of it knows that its maker ended, and that no other recovery
    is taking it (that one's descriptor would have been found, or it finds
    this one).

    Thread contract: any thread but the audio and message threads (they
    touch the disk and /proc); the seam on any thread.
*/
namespace OpenFileScan
{
    /** Whether descriptor's file lies on a file system of this machine
        alone: not a network, cluster, FUSE or virtual-machine share (on a
        share, another computer may hold it open, and no scan here sees it).
        file is the name it was opened by (for the test seam). False when
        the file system cannot be told. */
    bool isOnLocalFileSystem (int descriptor, const juce::File& file);

    /** Whether a descriptor other than ownDescriptor, of this process or of
        any other whose descriptors this process may read (/proc/<pid>/fd),
        names the same file (the same device and inode). True when /proc
        cannot be read at all: then nothing rules its maker out. */
    bool isOpenElsewhere (int ownDescriptor);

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
} // namespace OpenFileScan
