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
    constexpr int maxCommentSize = 65535;

    // The framework's reader looks for the end record backwards in steps of 22
    // bytes and takes the first signature it meets inside a step, so it may
    // take one that starts up to 21 bytes before the real record.
    constexpr int signatureSearchMargin = 25;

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
} // namespace

//==============================================================================
bool PackArchiveReader::isSafeEntryName (const char* bytes, size_t size) noexcept
{
    if (bytes == nullptr || size == 0 || size > (size_t) maxEntryNameBytes || !StrictUtf8::isValid (bytes, size))
        return false;

    const std::string_view name (bytes, size);

    if (std::any_of (name.begin(), name.end(), [] (char c)
                     { return (unsigned char) c < 0x20 || c == 0x7f; }))
        return false;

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
        if (component.empty() || component == "." || component == "..")
            return false;

        // A drive ("C:") or a scheme ("file:") in front makes the name absolute somewhere.
        if (start == 0 && component.find (':') != std::string_view::npos)
            return false;

        start = end + 1; // past the separator; a trailing one ends the walk
    }

    return true;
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
    std::vector<std::string> rawNames;

    {
        juce::FileInputStream in (archiveFile);

        if (in.failedToOpen())
        {
            whyRefused = "the file cannot be read";
            return nullptr;
        }

        if (!readDirectory (in, rawNames, whyRefused))
            return nullptr;
    }

    std::unique_ptr<PackArchiveReader> reader (new PackArchiveReader());
    reader->zip = std::make_unique<juce::ZipFile> (archiveFile);

    // The framework's reader must list exactly the entries checked above (it
    // stops early at a record that runs past the directory's end, and it
    // would read another directory if the file changed in between).
    bool same = reader->zip->getNumEntries() == (int) rawNames.size();

    for (int i = 0; same && i < (int) rawNames.size(); ++i)
        same = reader->zip->getEntry (i)->filename == juce::String::fromUTF8 (rawNames[(size_t) i].data(), (int) rawNames[(size_t) i].size());

    if (!same)
    {
        whyRefused = "the zip reader sees other entries than the directory holds";
        return nullptr;
    }

    return reader;
}

bool PackArchiveReader::readDirectory (juce::InputStream& in, std::vector<std::string>& rawNames, juce::String& whyRefused)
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

    // The directory, and the few bytes before it that the framework's search may
    // reach when the directory is shorter, must hold no other end record.
    const auto scanStart = juce::jmax ((juce::int64) 0, juce::jmin (directoryOffset, recordPosition - signatureSearchMargin));
    const auto scanSize = (int) (recordPosition - scanStart);
    juce::HeapBlock<char> scanned ((size_t) scanSize + 1);

    if (!in.setPosition (scanStart) || in.read (scanned.get(), scanSize) != scanSize)
        return false;

    if (holdsEndRecordSignature (scanned.get(), (size_t) scanSize))
    {
        whyRefused = "two end records";
        return false;
    }

    // Every record lies inside the directory and the records fill it exactly.
    const auto* directory = scanned.get() + (directoryOffset - scanStart);
    const auto size = (int) directorySize;
    std::unordered_set<std::string_view> seen;
    seen.reserve (totalEntries);
    rawNames.clear();
    rawNames.reserve (totalEntries);
    int offset = 0;

    whyRefused = "a damaged central directory";

    for (int i = 0; i < totalEntries; ++i)
    {
        if (offset + directoryRecordSize > size)
            return false;

        const auto* entry = directory + offset;
        const auto nameLength = (int) readUInt16 (entry + 28);
        const auto recordLength = directoryRecordSize + nameLength + readUInt16 (entry + 30) + readUInt16 (entry + 32);

        if (readUInt32 (entry) != directoryEntrySignature || offset + recordLength > size)
            return false;

        const auto* name = entry + directoryRecordSize;

        if (!isSafeEntryName (name, (size_t) nameLength))
        {
            whyRefused = "an entry name that is not a safe relative path in UTF-8";
            return false;
        }

        if (!seen.emplace (name, (size_t) nameLength).second)
        {
            whyRefused = "two entries with the same name";
            return false;
        }

        rawNames.emplace_back (name, (size_t) nameLength);
        offset += recordLength;
    }

    if (offset != size)
        return false;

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
