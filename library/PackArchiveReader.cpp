#include "PackArchiveReader.h"

#include "common/StrictUtf8.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace
{
    constexpr juce::uint32 endRecordSignature = 0x06054b50;
    constexpr juce::uint32 directoryEntrySignature = 0x02014b50;
    constexpr int endRecordSize = 22;
    constexpr int directoryRecordSize = 46;
    constexpr int localHeaderSize = 30;
    constexpr int maxCommentSize = 65535;

    juce::uint32 readUInt32 (const char* p) noexcept
    {
        return juce::ByteOrder::littleEndianInt (p);
    }

    juce::uint16 readUInt16 (const char* p) noexcept
    {
        return juce::ByteOrder::littleEndianShort (p);
    }

    bool holdsEndRecordSignature (const char* data, size_t size) noexcept
    {
        for (size_t i = 0; i + 4 <= size; ++i)
            if (readUInt32 (data + i) == endRecordSignature)
                return true;

        return false;
    }

    /** The entry stream of an archive it owns, so that it outlives its opener. */
    class OwningEntryStream final : public juce::InputStream
    {
    public:
        OwningEntryStream (std::unique_ptr<PackArchiveReader> readerToOwn, std::unique_ptr<juce::InputStream> entryStream)
            : reader (std::move (readerToOwn))
            , entry (std::move (entryStream))
        {
        }

        ~OwningEntryStream() override
        {
            entry.reset(); // before the archive it refers to
        }

        juce::int64 getTotalLength() override { return entry->getTotalLength(); }
        bool isExhausted() override { return entry->isExhausted(); }
        int read (void* dest, int numBytes) override { return entry->read (dest, numBytes); }
        juce::int64 getPosition() override { return entry->getPosition(); }
        bool setPosition (juce::int64 position) override { return entry->setPosition (position); }

    private:
        std::unique_ptr<PackArchiveReader> reader;
        std::unique_ptr<juce::InputStream> entry;
    };

    /** The archive as the framework's reader sees it: the file's bytes up to its
        central directory, then a directory of the entries used and an end record
        of their own. The records are copied whole, so every entry's local header
        offset still points at its bytes in the file. */
    class UsedEntriesStream final : public juce::InputStream
    {
    public:
        UsedEntriesStream (std::unique_ptr<juce::FileInputStream> fileToRead, juce::int64 directoryOffset, std::shared_ptr<const juce::MemoryBlock> usedDirectory)
            : file (std::move (fileToRead))
            , prefixSize (directoryOffset)
            , tail (std::move (usedDirectory))
        {
        }

        juce::int64 getTotalLength() override { return prefixSize + (juce::int64) tail->getSize(); }
        bool isExhausted() override { return position >= getTotalLength(); }
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            position = juce::jlimit ((juce::int64) 0, getTotalLength(), newPosition);
            return true;
        }

        int read (void* dest, int numBytes) override
        {
            auto* out = static_cast<char*> (dest);
            int done = 0;

            while (done < numBytes && position < getTotalLength())
            {
                const auto wanted = (juce::int64) (numBytes - done);

                if (position < prefixSize)
                {
                    if (file->getPosition() != position && !file->setPosition (position))
                        break;

                    const auto got = file->read (out + done, (int) juce::jmin (wanted, prefixSize - position));

                    if (got <= 0)
                        break;

                    done += got;
                    position += got;
                }
                else
                {
                    const auto at = position - prefixSize;
                    const auto count = (int) juce::jmin (wanted, (juce::int64) tail->getSize() - at);
                    std::memcpy (out + done, static_cast<const char*> (tail->getData()) + at, (size_t) count);
                    done += count;
                    position += count;
                }
            }

            return done;
        }

    private:
        std::unique_ptr<juce::FileInputStream> file;
        const juce::int64 prefixSize;
        std::shared_ptr<const juce::MemoryBlock> tail;
        juce::int64 position = 0;
    };

    class UsedEntriesSource final : public juce::InputSource
    {
    public:
        UsedEntriesSource (const juce::File& archiveFile, juce::int64 directoryOffset, std::shared_ptr<const juce::MemoryBlock> usedDirectory)
            : file (archiveFile)
            , prefixSize (directoryOffset)
            , tail (std::move (usedDirectory))
        {
        }

        juce::InputStream* createInputStream() override
        {
            auto in = std::make_unique<juce::FileInputStream> (file);

            if (in->failedToOpen())
                return nullptr;

            return new UsedEntriesStream (std::move (in), prefixSize, tail);
        }

        juce::InputStream* createInputStreamFor (const juce::String&) override { return nullptr; }
        juce::int64 hashCode() const override { return file.hashCode64() ^ prefixSize; }

    private:
        const juce::File file;
        const juce::int64 prefixSize;
        std::shared_ptr<const juce::MemoryBlock> tail;
    };

    /** A name for the log: control characters, and every byte of a name that is not UTF-8
        beyond plain ASCII, as "\xNN"; at most 200 characters. */
    juce::String printableName (const char* bytes, size_t size)
    {
        constexpr int maxShown = 200;
        const auto hex = [] (juce::uint32 value)
        { return "\\x" + juce::String::toHexString ((int) value).paddedLeft ('0', 2); };
        const auto isControl = [] (juce::uint32 c)
        { return c < 0x20 || c == 0x7f; };
        juce::String shown;
        int count = 0;

        if (StrictUtf8::isValid (bytes, size))
        {
            for (auto c : juce::String::fromUTF8 (bytes, (int) size))
            {
                if (++count > maxShown)
                    return shown + "...";

                shown += isControl ((juce::uint32) c) ? hex ((juce::uint32) c) : juce::String::charToString (c);
            }

            return shown;
        }

        for (size_t i = 0; i < size; ++i)
        {
            if (++count > maxShown)
                return shown + "...";

            const auto c = (juce::uint32) (unsigned char) bytes[i];
            shown += isControl (c) || c >= 0x80 ? hex (c) : juce::String::charToString ((juce::juce_wchar) c);
        }

        return shown;
    }
} // namespace

/** What readDirectory finds: where the directory starts, and the entries used. */
struct PackArchiveReader::Directory
{
    juce::int64 offset = 0;
    juce::MemoryBlock used; // the records of the entries used, then an end record of their own
    std::vector<std::string> names;
    std::vector<bool> repeats;
    std::vector<SkippedEntry> skipped;
};

//==============================================================================
const char* PackArchiveReader::whyUnsafe (const char* bytes, size_t size) noexcept
{
    if (bytes == nullptr || size == 0)
        return "an empty name";

    if (size > (size_t) maxEntryNameBytes)
        return "a name longer than 1024 bytes";

    const std::string_view name (bytes, size);

    if (std::any_of (name.begin(), name.end(), [] (char c)
                     { return (unsigned char) c < 0x20 || c == 0x7f; }))
        return "a control character in the name";

    if (!StrictUtf8::isValid (bytes, size))
        return "a name that is not UTF-8";

    const auto isSeparator = [] (char c)
    { return c == '/' || c == '\\'; };

    size_t start = 0;

    while (start < size)
    {
        auto end = start;

        while (end < size && !isSeparator (name[end]))
            ++end;

        const auto component = name.substr (start, end - start);

        // An empty component: a leading separator (an absolute path) or two in a row.
        if (component.empty())
            return start == 0 ? "an absolute path" : "an empty path component";

        if (component == "." || component == "..")
            return "a path that climbs out";

        // A drive ("C:") or a scheme ("file:") in front makes the name absolute somewhere.
        if (start == 0 && component.find (':') != std::string_view::npos)
            return "a drive or scheme in front";

        start = end + 1; // past the separator; a trailing one ends the walk
    }

    return nullptr;
}

bool PackArchiveReader::isSafeEntryName (const char* bytes, size_t size) noexcept
{
    return whyUnsafe (bytes, size) == nullptr;
}

bool PackArchiveReader::isSafeEntryName (const juce::String& name)
{
    return isSafeEntryName (name.toRawUTF8(), name.getNumBytesAsUTF8());
}

//==============================================================================
std::unique_ptr<PackArchiveReader> PackArchiveReader::open (const juce::File& archiveFile)
{
    juce::String ignored;
    return open (archiveFile, ignored);
}

std::unique_ptr<PackArchiveReader> PackArchiveReader::open (const juce::File& archiveFile, juce::String& whyRefused)
{
    Directory directory;

    {
        juce::FileInputStream in (archiveFile);

        if (in.failedToOpen())
        {
            whyRefused = "the file cannot be read";
            return nullptr;
        }

        if (!readDirectory (in, directory, whyRefused))
            return nullptr;
    }

    std::unique_ptr<PackArchiveReader> reader (new PackArchiveReader());
    const auto used = std::make_shared<const juce::MemoryBlock> (std::move (directory.used));
    reader->zip = std::make_unique<juce::ZipFile> (new UsedEntriesSource (archiveFile, directory.offset, used));
    reader->skipped = std::move (directory.skipped);
    reader->repeats = std::move (directory.repeats);

    // The framework's reader must list exactly the entries used (it stops early
    // at a record that runs past the directory's end).
    const auto& names = directory.names;
    bool same = reader->zip->getNumEntries() == (int) names.size();

    for (int i = 0; same && i < (int) names.size(); ++i)
        same = reader->zip->getEntry (i)->filename == juce::String::fromUTF8 (names[(size_t) i].data(), (int) names[(size_t) i].size());

    if (!same)
    {
        whyRefused = "the zip reader sees other entries than the directory holds";
        return nullptr;
    }

    return reader;
}

bool PackArchiveReader::readDirectory (juce::InputStream& in, Directory& found, juce::String& whyRefused)
{
    const auto fileSize = in.getTotalLength();
    whyRefused = "not a zip archive";

    if (fileSize < endRecordSize)
        return false;

    const auto tailSize = (int) juce::jmin (fileSize, (juce::int64) (endRecordSize + maxCommentSize));
    const auto tailStart = fileSize - tailSize;
    juce::HeapBlock<char> tail ((size_t) tailSize);

    if (!in.setPosition (tailStart) || in.read (tail.get(), tailSize) != tailSize)
        return false;

    // The end record is the last signature whose comment reaches exactly to the end of the file.
    int pos = tailSize - endRecordSize;

    while (pos >= 0 && (readUInt32 (tail.get() + pos) != endRecordSignature || pos + endRecordSize + readUInt16 (tail.get() + pos + 20) != tailSize))
        --pos;

    if (pos < 0)
    {
        whyRefused = "no end record";
        return false;
    }

    const auto* record = tail.get() + pos;

    // A signature after the record's own (in its fields or its comment) is one the
    // framework's reader would take instead.
    if (holdsEndRecordSignature (record + 4, (size_t) (tailSize - pos - 4)))
    {
        whyRefused = "an end record inside the archive comment";
        return false;
    }

    // Another end record before this one that describes a directory ending where it
    // starts is a second archive in the same file: which one a reader takes is a guess.
    for (int i = 0; i + endRecordSize <= pos; ++i)
    {
        const auto* other = tail.get() + i;

        if (readUInt32 (other) == endRecordSignature && (juce::int64) readUInt32 (other + 16) + (juce::int64) readUInt32 (other + 12) == tailStart + i)
        {
            whyRefused = "two end records";
            return false;
        }
    }

    const auto diskNumber = readUInt16 (record + 4);
    const auto directoryDisk = readUInt16 (record + 6);
    const auto entriesOnDisk = readUInt16 (record + 8);
    const auto totalEntries = readUInt16 (record + 10);
    const auto directorySize = (juce::int64) readUInt32 (record + 12);
    const auto directoryOffset = (juce::int64) readUInt32 (record + 16);
    const auto recordPosition = tailStart + pos;

    if (diskNumber != 0 || directoryDisk != 0 || entriesOnDisk != totalEntries)
    {
        whyRefused = "an archive split over several disks";
        return false;
    }

    if (directoryOffset + directorySize != recordPosition || directorySize > maxCentralDirectoryBytes)
    {
        whyRefused = "a central directory that does not end at the end record";
        return false;
    }

    // The directory must hold no other end record. (The framework's reader never
    // searches this file: it reads a copy of the directory, see UsedEntriesStream.)
    const auto size = (int) directorySize;
    juce::HeapBlock<char> directory ((size_t) size + 1);

    if (!in.setPosition (directoryOffset) || in.read (directory.get(), size) != size)
        return false;

    if (holdsEndRecordSignature (directory.get(), (size_t) size))
    {
        whyRefused = "two end records";
        return false;
    }

    // Every record lies inside the directory and the records fill it exactly.
    std::unordered_set<std::string_view> seen;
    seen.reserve (totalEntries);
    std::vector<std::pair<juce::int64, juce::int64>> extents; // each entry's local header and data
    extents.reserve (totalEntries);
    juce::MemoryOutputStream used (found.used, false);
    int offset = 0;

    whyRefused = "a damaged central directory";

    for (int i = 0; i < totalEntries; ++i)
    {
        if (offset + directoryRecordSize > size)
            return false;

        const auto* entry = directory.get() + offset;
        const auto nameLength = (int) readUInt16 (entry + 28);
        const auto recordLength = directoryRecordSize + nameLength + readUInt16 (entry + 30) + readUInt16 (entry + 32);

        if (readUInt32 (entry) != directoryEntrySignature || offset + recordLength > size)
            return false;

        // At least the local header with the same name, then the stored bytes, all before the directory.
        const auto start = (juce::int64) readUInt32 (entry + 42);
        const auto end = start + localHeaderSize + nameLength + (juce::int64) readUInt32 (entry + 20);

        if (end > directoryOffset)
        {
            whyRefused = "an entry that runs into the central directory";
            return false;
        }

        extents.emplace_back (start, end);

        const auto* name = entry + directoryRecordSize;

        if (const auto* why = whyUnsafe (name, (size_t) nameLength))
        {
            found.skipped.push_back ({printableName (name, (size_t) nameLength), why});
        }
        else
        {
            used.write (entry, (size_t) recordLength);
            found.names.emplace_back (name, (size_t) nameLength);
            found.repeats.push_back (!seen.emplace (name, (size_t) nameLength).second);
        }

        offset += recordLength;
    }

    if (offset != size)
        return false;

    // Entries that share bytes: one stream read as several entries (a zip bomb's
    // trick), or two directories' views of the same data.
    std::sort (extents.begin(), extents.end());

    for (size_t i = 1; i < extents.size(); ++i)
    {
        if (extents[i].first < extents[i - 1].second)
        {
            whyRefused = "entries that overlap";
            return false;
        }
    }

    // The end record of the directory of the entries used.
    const auto numUsed = (int) found.names.size();
    const auto usedSize = (int) used.getDataSize();
    used.writeInt ((int) endRecordSignature);
    used.writeShort (0); // this disk
    used.writeShort (0); // the directory's disk
    used.writeShort ((short) numUsed);
    used.writeShort ((short) numUsed);
    used.writeInt (usedSize);
    used.writeInt ((int) directoryOffset);
    used.writeShort (0); // no comment
    used.flush();

    found.offset = directoryOffset;
    whyRefused = {};
    return true;
}

//==============================================================================
std::unique_ptr<juce::InputStream> PackArchiveReader::openEntryStream (const juce::File& archiveFile, const juce::String& entryName)
{
    if (!archiveFile.existsAsFile())
        return nullptr;

    auto reader = open (archiveFile);

    if (reader == nullptr)
        return nullptr;

    const auto index = reader->indexOf (entryName);

    if (index < 0)
        return nullptr;

    std::unique_ptr<juce::InputStream> entry (reader->zip->createStreamForEntry (index));

    if (entry == nullptr)
        return nullptr;

    return std::make_unique<OwningEntryStream> (std::move (reader), std::move (entry));
}

void PackArchiveReader::logSkippedEntries (const juce::String& what, const std::vector<SkippedEntry>& more) const
{
    const auto numSkipped = (int) (skipped.size() + more.size());

    for (int i = 0; i < juce::jmin (numSkipped, maxLoggedSkips); ++i)
    {
        const auto& entry = i < (int) skipped.size() ? skipped[(size_t) i] : more[(size_t) i - skipped.size()];
        juce::Logger::writeToLog (what + ": entry \"" + entry.name + "\" skipped (" + entry.reason + ").");
    }

    if (numSkipped > maxLoggedSkips)
        juce::Logger::writeToLog (what + ": " + juce::String (numSkipped - maxLoggedSkips) + " more entries skipped.");
}

bool PackArchiveReader::repeatsEarlierName (int index) const noexcept
{
    return index >= 0 && index < (int) repeats.size() && repeats[(size_t) index];
}

std::vector<PackArchiveReader::SkippedEntry> PackArchiveReader::getRepeatedEntries (const std::function<bool (int index)>& leftOut) const
{
    std::vector<SkippedEntry> found;

    for (int i = 0; i < (int) repeats.size(); ++i)
    {
        if (repeats[(size_t) i] && (!leftOut || leftOut (i)))
        {
            const auto name = getEntryName (i);
            found.push_back ({printableName (name.toRawUTF8(), name.getNumBytesAsUTF8()), "a later entry of the same name"});
        }
    }

    return found;
}

int PackArchiveReader::getNumEntries() const noexcept
{
    return zip->getNumEntries();
}

juce::String PackArchiveReader::getEntryName (int index) const
{
    if (const auto* entry = zip->getEntry (index))
        return entry->filename;

    return {};
}

int PackArchiveReader::indexOf (const juce::String& entryName) const
{
    return zip->getIndexOfFileName (entryName, false);
}

std::unique_ptr<juce::MemoryBlock> PackArchiveReader::readEntry (int index, juce::int64 maxBytes)
{
    const auto* entry = zip->getEntry (index);

    if (entry == nullptr || entry->uncompressedSize < 0 || entry->uncompressedSize > maxBytes)
        return nullptr;

    std::unique_ptr<juce::InputStream> source (zip->createStreamForEntry (index));

    if (source == nullptr)
        return nullptr;

    const auto declaredSize = entry->uncompressedSize;
    auto data = std::make_unique<juce::MemoryBlock>();
    juce::int64 total = 0;

    {
        // Grows as bytes really arrive, so a lying size field costs no up-front allocation.
        juce::MemoryOutputStream out (*data, false);
        constexpr int chunkSize = 65536;
        juce::HeapBlock<char> chunk (chunkSize);

        // Read one byte past the declared size to catch an entry that inflates to more.
        while (total <= declaredSize)
        {
            const auto wanted = (int) juce::jmin ((juce::int64) chunkSize, declaredSize + 1 - total);
            const auto got = source->read (chunk.get(), wanted);

            if (got <= 0)
                break;

            out.write (chunk.get(), (size_t) got);
            total += got;
        }
    }

    if (total != declaredSize)
        return nullptr;

    return data;
}
