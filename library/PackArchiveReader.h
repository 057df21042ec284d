#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/**
    Reads the entries of a zip archive from outside (a pack, a cassette) as
    untrusted input. It is the one gate every zip archive from outside passes
    before the framework's zip reader sees it.

    open() refuses an archive whose structure cannot be trusted: the end record
    lies in the last 64 KiB of the file with its comment reaching exactly to
    the end; it is the only end-record signature from the start of the central
    directory to the end of the file (none in the directory, none inside the
    record or its comment) and no other end record in the last 64 KiB
    describes a directory of its own, so there is no second archive to mistake
    it for; the central directory ends exactly where the end record starts, is
    at most maxCentralDirectoryBytes long, and its records fill it exactly;
    every entry's local header and stored bytes, at the sizes the directory
    gives, lie before the directory and share no byte with another entry's;
    and the framework's zip reader lists exactly the entries used. Anything
    else (a truncated file, random bytes, a lying directory offset, a second
    end record, overlapping entries) is refused with a reason.

    One odd entry never hides the rest. An entry whose name fails
    isSafeEntryName is skipped: it is left out of the entries the reader lists
    (the framework's reader only ever sees the entries used, through a copy of
    the directory without the others), so it is never opened;
    getSkippedEntries says which and why, and logSkippedEntries puts that in
    the log. Entries that share a name are all listed, in directory order:
    a lookup by name finds the first, and each format says what the others
    mean (repeatsEarlierName tells them apart; getRepeatedEntries describes
    the ones a format leaves out, for the log).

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
    static constexpr int maxEntryNameBytes = 1024;

    /** Null when the file is not a readable, consistent zip archive. */
    static std::unique_ptr<PackArchiveReader> open (const juce::File& archiveFile);

    /** The same; a refusal says why in whyRefused (e.g. "two end records"). */
    static std::unique_ptr<PackArchiveReader> open (const juce::File& archiveFile, juce::String& whyRefused);

    /** A stream of the entry with exactly this name (compared case-sensitively)
        among the entries an archive that passes open() uses; null when there
        is none. The stream
        owns its archive, so it outlives the code that opened it. It reads the
        entry as stored: bound what you read from it. */
    static std::unique_ptr<juce::InputStream> openEntryStream (const juce::File& archiveFile, const juce::String& entryName);

    /** An entry name the program is willing to use: 1 to maxEntryNameBytes bytes of
        strict UTF-8 without control characters; no absolute path (no leading "/" or
        "\", no drive or scheme before a ":"), and no empty, "." or ".." component
        between the separators "/" and "\" (a single trailing separator marks a
        folder entry). Writers check their names with it too. */
    static bool isSafeEntryName (const char* bytes, size_t size) noexcept;
    static bool isSafeEntryName (const juce::String& name);

    /** An entry left out, and why (e.g. "a path that climbs out"). The name is
        printable: control characters and bytes that are not UTF-8 as "\xNN". */
    struct SkippedEntry
    {
        juce::String name;
        juce::String reason;
    };

    /** The number of entries used; indices below run over these, in directory order. */
    int getNumEntries() const noexcept;

    /** The entries left out, in directory order. */
    const std::vector<SkippedEntry>& getSkippedEntries() const noexcept { return skipped; }

    /** True for a listed entry whose name an earlier listed entry has. */
    bool repeatsEarlierName (int index) const noexcept;

    /** The listed entries after the first of their name that `leftOut` (all of
        them without it) says the format does not use, as skipped entries
        ("a later entry of the same name"), in directory order. */
    std::vector<SkippedEntry> getRepeatedEntries (const std::function<bool (int index)>& leftOut = {}) const;

    /** Writes one log line per entry left out ("<what>: entry "..." skipped (reason)."),
        the ones skipped here and then `more`, at most maxLoggedSkips of them
        and then a count of the rest. */
    void logSkippedEntries (const juce::String& what, const std::vector<SkippedEntry>& more = {}) const;

    static constexpr int maxLoggedSkips = 16;

    /** The entry's full name inside the archive; empty for an index out of range. */
    juce::String getEntryName (int index) const;

    /** The index of the entry with exactly this name, or -1. */
    int indexOf (const juce::String& entryName) const;

    /** The framework's view of the archive; its entries are exactly the ones used. */
    const juce::ZipFile& getZipFile() const noexcept { return *zip; }

    /** The entry's uncompressed bytes, or null (see the class comment). */
    std::unique_ptr<juce::MemoryBlock> readEntry (int index, juce::int64 maxBytes);

private:
    PackArchiveReader() = default;

    struct Directory;

    /** Why a name fails isSafeEntryName, or null when it passes. */
    static const char* whyUnsafe (const char* bytes, size_t size) noexcept;

    static bool readDirectory (juce::InputStream& in, Directory& directory, juce::String& whyRefused);

    std::unique_ptr<juce::ZipFile> zip;
    std::vector<SkippedEntry> skipped;
    std::vector<bool> repeats; // per listed entry: an earlier one has its name
};
