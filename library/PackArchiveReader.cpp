#include "PackArchiveReader.h"

#include "common/StrictUtf8.h"

#include <cstring>

namespace
{
    constexpr juce::uint32 endRecordSignature = 0x06054b50;
    constexpr juce::uint32 directoryEntrySignature = 0x02014b50;
    constexpr int endRecordSize = 22;
    constexpr int directoryRecordSize = 46;
    constexpr int maxCommentSize = 65535;

    juce::uint32 readUInt32 (const char* p) noexcept
    {
        return juce::ByteOrder::littleEndianInt (p);
    }

    juce::uint16 readUInt16 (const char* p) noexcept
    {
        return juce::ByteOrder::littleEndianShort (p);
    }
} // namespace

std::unique_ptr<PackArchiveReader> PackArchiveReader::open (const juce::File& archiveFile)
{
    int expectedEntries = 0;

    if (!hasConsistentEndRecord (archiveFile, expectedEntries))
        return nullptr;

    std::unique_ptr<PackArchiveReader> reader (new PackArchiveReader (archiveFile));

    // The framework's reader stops early at a directory entry that runs past the
    // directory's end: a count that differs from the end record means corruption.
    if (reader->getNumEntries() != expectedEntries)
        return nullptr;

    return reader;
}

PackArchiveReader::PackArchiveReader (const juce::File& archiveFile)
    : zip (archiveFile)
{
}

bool PackArchiveReader::hasConsistentEndRecord (const juce::File& archiveFile, int& numEntries)
{
    juce::FileInputStream in (archiveFile);

    if (in.failedToOpen())
        return false;

    const auto fileSize = in.getTotalLength();

    if (fileSize < endRecordSize)
        return false;

    const auto tailSize = (int) juce::jmin (fileSize, (juce::int64) (endRecordSize + maxCommentSize));
    const auto tailStart = fileSize - tailSize;
    juce::HeapBlock<char> tail ((size_t) tailSize);

    if (!in.setPosition (tailStart) || in.read (tail.get(), tailSize) != tailSize)
        return false;

    // The end record is the last signature whose comment reaches exactly to the end of the file.
    for (int pos = tailSize - endRecordSize; pos >= 0; --pos)
    {
        const auto* record = tail.get() + pos;

        if (readUInt32 (record) != endRecordSignature || pos + endRecordSize + readUInt16 (record + 20) != tailSize)
            continue;

        const auto diskNumber = readUInt16 (record + 4);
        const auto directoryDisk = readUInt16 (record + 6);
        const auto entriesOnDisk = readUInt16 (record + 8);
        const auto totalEntries = readUInt16 (record + 10);
        const auto directorySize = (juce::int64) readUInt32 (record + 12);
        const auto directoryOffset = (juce::int64) readUInt32 (record + 16);
        const auto recordPosition = tailStart + pos;

        if (diskNumber != 0 || directoryDisk != 0 || entriesOnDisk != totalEntries)
            return false;

        if (directoryOffset + directorySize != recordPosition || directorySize > maxCentralDirectoryBytes)
            return false;

        if (!isWellFormedDirectory (in, directoryOffset, (int) directorySize, totalEntries))
            return false;

        numEntries = totalEntries;
        return true;
    }

    return false;
}

bool PackArchiveReader::isWellFormedDirectory (juce::InputStream& in, juce::int64 offset, int size, int numEntries)
{
    juce::HeapBlock<char> directory ((size_t) size + 1);

    if (!in.setPosition (offset) || in.read (directory.get(), size) != size)
        return false;

    // Every record lies inside the directory, the records fill it exactly, and every name
    // is strict UTF-8 without zero bytes (the framework's reader takes names as UTF-8).
    int pos = 0;

    for (int i = 0; i < numEntries; ++i)
    {
        if (pos + directoryRecordSize > size)
            return false;

        const auto* record = directory.get() + pos;
        const auto nameLength = (int) readUInt16 (record + 28);
        const auto recordLength = directoryRecordSize + nameLength + readUInt16 (record + 30) + readUInt16 (record + 32);

        if (readUInt32 (record) != directoryEntrySignature || pos + recordLength > size || std::memchr (record + directoryRecordSize, 0, (size_t) nameLength) != nullptr || !StrictUtf8::isValid (record + directoryRecordSize, (size_t) nameLength))
            return false;

        pos += recordLength;
    }

    return pos == size;
}

int PackArchiveReader::getNumEntries() const noexcept
{
    return zip.getNumEntries();
}

juce::String PackArchiveReader::getEntryName (int index) const
{
    if (const auto* entry = zip.getEntry (index))
        return entry->filename;

    return {};
}

std::unique_ptr<juce::MemoryBlock> PackArchiveReader::readEntry (int index, juce::int64 maxBytes)
{
    const auto* entry = zip.getEntry (index);

    if (entry == nullptr || entry->uncompressedSize < 0 || entry->uncompressedSize > maxBytes)
        return nullptr;

    std::unique_ptr<juce::InputStream> source (zip.createStreamForEntry (index));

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
