#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/**
    Reads the entries of a pack archive (a zip file) as untrusted input.

    open() accepts only an archive whose end record and central directory are
    consistent: the end record lies in the last 64 KiB of the file, the central
    directory ends exactly where the end record starts, it is at most
    maxCentralDirectoryBytes long, its records fill it exactly with names in
    valid UTF-8, and the framework's zip reader lists as many entries as the
    end record announces. Anything else (a truncated file,
    random bytes, a lying directory offset) is "cannot be opened".

    readEntry() reads one entry whole into memory through a bounded read: an
    entry whose declared size is above the caller's limit, that inflates to
    more or fewer bytes than it declares (a zip bomb, a lying size field, a
    truncated or corrupt stream) gives null, never a partial stream. Nothing is
    ever written to disk.

    Thread contract: not shared between threads; each reader opens its own file
    streams. Allocates and does file I/O: never use it on the audio thread.
*/
class PackArchiveReader
{
public:
    static constexpr juce::int64 maxCentralDirectoryBytes = 64 * 1024 * 1024;

    /** Null when the file is not a readable, consistent zip archive. */
    static std::unique_ptr<PackArchiveReader> open (const juce::File& archiveFile);

    int getNumEntries() const noexcept;

    /** The entry's full name inside the archive; empty for an index out of range. */
    juce::String getEntryName (int index) const;

    /** The entry's uncompressed bytes, or null (see the class comment). */
    std::unique_ptr<juce::MemoryBlock> readEntry (int index, juce::int64 maxBytes);

private:
    explicit PackArchiveReader (const juce::File& archiveFile);

    static bool hasConsistentEndRecord (const juce::File& archiveFile, int& numEntries);
    static bool isWellFormedDirectory (juce::InputStream& in, juce::int64 offset, int size, int numEntries);

    juce::ZipFile zip;
};
