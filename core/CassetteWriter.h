#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

/**
    Writes a cassette archive: a zip file whose entries are all stored
    uncompressed, in the order they were added, each stamped with the same
    modification time (DOS date and time fields, two-second resolution).

    The zip is written here rather than through the framework's builder so
    that the time fields are exactly what zip readers expect (seconds halved
    in the DOS time word) and every entry is stored.

    An entry's bytes come from a stream source that is opened twice: once to
    measure the entry (size and CRC-32, which the local header needs before
    the data) and once to copy it, so entries of any size are copied without
    holding them in memory. A source that cannot be opened, or that reads back
    differently the second time, fails the whole write.

    writeToFile() writes into a temporary file beside the target and moves it
    into place only when the archive is complete; on failure the target is
    left untouched (or absent).

    Thread contract: one writer per thread; allocates and does file I/O.
*/
class CassetteWriter
{
public:
    using StreamSource = std::function<std::unique_ptr<juce::InputStream>()>;

    /** Adds an entry whose bytes the source hands out. */
    void addEntry (const juce::String& name, StreamSource source);

    /** Adds an entry with these bytes. */
    void addEntry (const juce::String& name, const juce::MemoryBlock& data);

    bool hasEntry (const juce::String& name) const;
    juce::StringArray getEntryNames() const;

    /** Writes the whole archive; false when any source fails or the stream refuses a write. */
    bool writeTo (juce::OutputStream& out, juce::Time entryTime) const;

    /** Writes through a temporary file beside target, which replaces target only on success. */
    bool writeToFile (const juce::File& target, juce::Time entryTime) const;

    /** The DOS date (high 16 bits) and time (low 16 bits) words of a local time. */
    static juce::uint32 toDosDateTime (juce::Time localTime);

    static juce::uint32 crc32 (juce::uint32 crc, const void* data, size_t numBytes) noexcept;

private:
    struct Entry
    {
        juce::String name;
        StreamSource source;
    };

    std::vector<Entry> entries;
};
