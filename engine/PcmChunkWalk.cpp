/*
 * Finds the format and sound data chunks of a WAV, RF64 or AIFF/AIFC stream by reading only chunk
 * headers, and serves a rebuilt file: a fresh header in memory followed by the original sound
 * bytes. walk() checks the 12-byte magic and picks cleanWav or cleanAiff. Each of these reads its
 * container's own parts, then calls walkChunks, which skips every other chunk by its length and
 * fills FoundChunks. The cleaner then writes a RIFF or FORM header holding the format chunk and a
 * data chunk header, and passes it, with the data's position and length, to a CleanStream.
 * CleanStream maps its positions first onto that header and then onto the source stream.
 */
#include "engine/PcmChunkWalk.h"

#include <cstring>
#include <optional>

namespace
{
    struct ChunkHeader
    {
        char id[4];
        juce::uint32 length;
        juce::int64 bodyStart;
    };

    /** Reads the 8-byte chunk header at position; nothing when fewer bytes remain. */
    std::optional<ChunkHeader> readChunkHeader (juce::InputStream& stream, juce::int64 position, juce::int64 end, bool bigEndian)
    {
        // Checking the remaining span before seeking also refuses a position past end, which
        // skipping a padded last chunk can produce.
        if (end - position < 8 || !stream.setPosition (position))
            return std::nullopt;

        juce::uint8 bytes[8];

        if (stream.read (bytes, 8) != 8)
            return std::nullopt;

        ChunkHeader header;
        std::memcpy (header.id, bytes, 4);
        // The length is only the header's claim; walkChunks checks it against the file's end
        // before using it.
        header.length = bigEndian ? juce::ByteOrder::bigEndianInt (bytes + 4) : juce::ByteOrder::littleEndianInt (bytes + 4);
        header.bodyStart = position + 8;
        return header;
    }

    bool hasId (const ChunkHeader& header, const char* id) noexcept
    {
        return std::memcmp (header.id, id, 4) == 0;
    }

    bool readBytes (juce::InputStream& stream, juce::int64 position, void* dest, int count)
    {
        return stream.setPosition (position) && stream.read (dest, count) == count;
    }

    /** The two chunks a reader needs, as found by the walk. */
    struct FoundChunks
    {
        juce::MemoryBlock format; // the format chunk's body
        // -1 means no data chunk has been found yet; dataLength is meaningful only once dataStart
        // is set.
        juce::int64 dataStart = -1;
        juce::int64 dataLength = -1;
    };

    /** Walks the chunks from first to end, keeping the format chunk and the
        sound data chunk; false when the file is refused. rf64DataLength
        stands in for a WAV data chunk length of 0xffffffff. */
    bool walkChunks (juce::InputStream& stream, juce::int64 first, juce::int64 end, bool bigEndian,
                     const char* formatId, juce::uint32 minFormatBytes, const char* dataId,
                     std::optional<juce::uint64> rf64DataLength, FoundChunks& found)
    {
        auto position = first;

        // Bounds the work on a file made of many tiny chunks; running out of the allowance refuses
        // the file.
        for (int count = 0; count < PcmChunkWalk::maxChunks; ++count)
        {
            const auto header = readChunkHeader (stream, position, end, bigEndian);

            if (!header.has_value())
                return false;

            // readChunkHeader needed 8 bytes before end, so bodyStart is at most end and this cast
            // cannot wrap.
            const auto remaining = (juce::uint64) (end - header->bodyStart);
            juce::uint64 length = header->length;

            // Only the data chunk takes the ds64 length, and only when its own 32-bit field holds
            // the 0xffffffff marker.
            if (hasId (*header, dataId) && rf64DataLength.has_value() && header->length == 0xffffffffu)
                length = *rf64DataLength;

            // No chunk may claim more than the file holds.
            if (length > remaining)
                return false;

            // Only the first format chunk is kept. minFormatBytes keeps it non-empty, so any later
            // one fails isEmpty() and is skipped like metadata.
            if (hasId (*header, formatId) && found.format.isEmpty())
            {
                if (length < minFormatBytes || length > PcmChunkWalk::maxFormatChunkBytes)
                    return false;

                found.format.setSize ((size_t) length);

                if (!readBytes (stream, header->bodyStart, found.format.getData(), (int) length))
                    return false;
            }
            else if (hasId (*header, dataId) && found.dataStart < 0)
            {
                found.dataStart = header->bodyStart;
                found.dataLength = (juce::int64) length;
            }

            // Stops as soon as both chunks are known, so chunks after them and the sound data
            // itself are never read. A data chunk met before the format chunk is remembered and
            // skipped.
            if (!found.format.isEmpty() && found.dataStart >= 0)
                return true;

            // Skipped unread; chunks are padded to an even length.
            position = header->bodyStart + (juce::int64) length + (juce::int64) (length & 1);
        }

        return false;
    }

    void appendLittleEndian32 (juce::MemoryOutputStream& out, juce::uint32 value) { out.writeInt ((int) value); }
    void appendBigEndian32 (juce::MemoryOutputStream& out, juce::uint32 value) { out.writeIntBigEndian ((int) value); }

    std::unique_ptr<PcmChunkWalk::CleanStream> cleanWav (juce::InputStream& stream, juce::int64 start, juce::int64 end)
    {
        juce::uint8 head[12];

        // Re-reads the magic so that RF64 can be told from RIFF; walk() already checked both
        // forms.
        if (!readBytes (stream, start, head, 12) || std::memcmp (head + 8, "WAVE", 4) != 0)
            return nullptr;

        const bool rf64 = std::memcmp (head, "RF64", 4) == 0;
        auto first = start + 12;
        std::optional<juce::uint64> rf64DataLength;

        if (rf64)
        {
            // The 64-bit sizes come first, in a "ds64" chunk.
            const auto ds64 = readChunkHeader (stream, first, end, false);
            juce::uint8 sizes[16];

            // A ds64 body holds at least 28 bytes: three 64-bit sizes and a table count. Only the
            // first 16 are read, and the data length is bytes 8 to 15.
            if (!ds64.has_value() || !hasId (*ds64, "ds64") || ds64->length < 28 || ds64->length > (juce::uint64) (end - ds64->bodyStart) || !readBytes (stream, ds64->bodyStart, sizes, 16))
                return nullptr;

            rf64DataLength = juce::ByteOrder::littleEndianInt64 (sizes + 8);
            // The walk starts after the ds64 chunk, which is padded like any other.
            first = ds64->bodyStart + ds64->length + (ds64->length & 1);
        }

        FoundChunks found;

        if (!walkChunks (stream, first, end, false, "fmt ", 16, "data", rf64DataLength, found))
            return nullptr;

        // A plain RIFF file: its data chunk length is 32-bit.
        if (found.dataLength >= 0xffffffffLL)
            return nullptr;

        const auto formatBytes = (juce::uint32) found.format.getSize();
        const auto formatPadded = formatBytes + (formatBytes & 1);
        const auto dataLength = (juce::uint32) found.dataLength;

        juce::MemoryOutputStream header;
        header.write ("RIFF", 4);
        // The RIFF size counts "WAVE", both chunk headers, the padded format body and the data.
        // Example: a 16-byte fmt and 1000 data bytes give 4 + 8 + 16 + 8 + 1000 = 1036.
        appendLittleEndian32 (header, (juce::uint32) juce::jmin ((juce::uint64) 0xffffffffu, 4 + 8 + (juce::uint64) formatPadded + 8 + dataLength));
        header.write ("WAVE", 4);
        header.write ("fmt ", 4);
        appendLittleEndian32 (header, formatBytes);
        header.write (found.format.getData(), found.format.getSize());
        if ((formatBytes & 1) != 0)
            header.writeByte (0);
        header.write ("data", 4);
        appendLittleEndian32 (header, dataLength);

        return std::make_unique<PcmChunkWalk::CleanStream> (header.getMemoryBlock(), stream, found.dataStart, found.dataLength);
    }

    std::unique_ptr<PcmChunkWalk::CleanStream> cleanAiff (juce::InputStream& stream, juce::int64 start, juce::int64 end)
    {
        juce::uint8 head[12];

        if (!readBytes (stream, start, head, 12))
            return nullptr;

        FoundChunks found;

        // AIFF lengths are big-endian, and a COMM body must hold at least 18 bytes.
        if (!walkChunks (stream, start + 12, end, true, "COMM", 18, "SSND", std::nullopt, found))
            return nullptr;

        const auto formatBytes = (juce::uint32) found.format.getSize();
        const auto formatPadded = formatBytes + (formatBytes & 1);
        const auto dataLength = (juce::uint32) found.dataLength;

        juce::MemoryOutputStream header;
        header.write ("FORM", 4);
        // The FORM size is clamped to 0x7fffffff rather than the full 32-bit range used for RIFF.
        appendBigEndian32 (header, (juce::uint32) juce::jmin ((juce::uint64) 0x7fffffffu, 4 + 8 + (juce::uint64) formatPadded + 8 + dataLength));
        // head is read again only to copy the form type, so an AIFC file stays AIFC for the
        // reader.
        header.write (head + 8, 4); // AIFF or AIFC
        header.write ("COMM", 4);
        appendBigEndian32 (header, formatBytes);
        header.write (found.format.getData(), found.format.getSize());
        if ((formatBytes & 1) != 0)
            header.writeByte (0);
        header.write ("SSND", 4);
        // The SSND body is passed through whole, including the fields at its start, so the reader
        // parses it as it would the original.
        appendBigEndian32 (header, dataLength);

        return std::make_unique<PcmChunkWalk::CleanStream> (header.getMemoryBlock(), stream, found.dataStart, found.dataLength);
    }
} // namespace

//==============================================================================
PcmChunkWalk::CleanStream::CleanStream (juce::MemoryBlock h, juce::InputStream& s, juce::int64 start, juce::int64 length)
    : header (std::move (h))
    , source (s)
    , dataStart (start)
    , dataLength (length)
{
}

juce::int64 PcmChunkWalk::CleanStream::getTotalLength()
{
    // Length of the rebuilt file. Example: a 44-byte header and 1000 data bytes give 1044.
    return (juce::int64) header.getSize() + dataLength;
}

bool PcmChunkWalk::CleanStream::isExhausted()
{
    return position >= getTotalLength();
}

juce::int64 PcmChunkWalk::CleanStream::getPosition()
{
    return position;
}

bool PcmChunkWalk::CleanStream::setPosition (juce::int64 newPosition)
{
    // Always succeeds: a seek outside the file lands at its start or end instead of failing.
    position = juce::jlimit ((juce::int64) 0, getTotalLength(), newPosition);
    return true;
}

int PcmChunkWalk::CleanStream::read (void* destBuffer, int maxBytesToRead)
{
    if (maxBytesToRead <= 0 || destBuffer == nullptr)
        return 0;

    auto* dest = static_cast<char*> (destBuffer);
    const auto headerSize = (juce::int64) header.getSize();
    const auto total = getTotalLength();
    int done = 0;

    // Bytes below headerSize come from the in-memory header; any rest of the request continues
    // into the data.
    if (position < headerSize)
    {
        const auto count = (int) juce::jmin ((juce::int64) maxBytesToRead, headerSize - position);
        std::memcpy (dest, static_cast<const char*> (header.getData()) + position, (size_t) count);
        position += count;
        done += count;
    }

    while (done < maxBytesToRead && position < total)
    {
        // Example: with a 44-byte header, position 50 maps to dataStart + 6 in the source.
        const auto sourcePosition = dataStart + (position - headerSize);

        // Seeks only when the source is elsewhere, so sequential reads cost no seek.
        if (source.getPosition() != sourcePosition && !source.setPosition (sourcePosition))
            break;

        const auto wanted = (int) juce::jmin ((juce::int64) (maxBytesToRead - done), total - position);
        const auto got = source.read (dest + done, wanted);

        // When the source ends early, fewer bytes are returned than asked for, so a file cut short
        // shows as a short read rather than as padding.
        if (got <= 0)
            break;

        position += got;
        done += got;
    }

    return done;
}

//==============================================================================
PcmChunkWalk::Result PcmChunkWalk::walk (juce::InputStream& stream)
{
    Result result;
    const auto start = stream.getPosition();
    const auto end = stream.getTotalLength();
    juce::uint8 magic[12];

    // Restores the position on refusal too, so the stream is left as it was found.
    if (start < 0 || end < start + 12 || stream.read (magic, 12) != 12)
    {
        stream.setPosition (start);
        return result;
    }

    if ((std::memcmp (magic, "RIFF", 4) == 0 || std::memcmp (magic, "RF64", 4) == 0) && std::memcmp (magic + 8, "WAVE", 4) == 0)
    {
        // The container is set even when cleanWav refuses the file, so the result tells a refused
        // WAV apart from a file that is not WAV at all.
        result.container = Container::wav;
        result.stream = cleanWav (stream, start, end);
    }
    else if (std::memcmp (magic, "FORM", 4) == 0 && (std::memcmp (magic + 8, "AIFF", 4) == 0 || std::memcmp (magic + 8, "AIFC", 4) == 0))
    {
        result.container = Container::aiff;
        result.stream = cleanAiff (stream, start, end);
    }

    // The clean stream seeks the source itself on each read, so resetting here leaves it
    // unaffected.
    stream.setPosition (start);
    return result;
}
