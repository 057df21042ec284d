/*
 * Writes an uncompressed zip archive from entries whose bytes come from stream sources. For each
 * entry writeTo calls its source twice: once to measure the size and CRC that go into the local
 * header, and once to copy the bytes after it. The central directory and the end record follow.
 * Sizes and offsets are kept to 32 bits and the entry count to 16 bits, since there is no zip64.
 * writeToFile writes into a temporary file beside the target and replaces the target only when
 * everything succeeded.
 */
#include "CassetteWriter.h"

#include "library/PackArchiveReader.h"

#include <array>

namespace
{
    constexpr juce::int64 maxStoredSize = 0xffffffffLL; // no zip64: sizes and offsets are 32-bit
    constexpr int copyBufferSize = 32768;

    // Built once, by the static in crc32, with eight shift steps for each byte value.
    std::array<juce::uint32, 256> makeCrcTable()
    {
        std::array<juce::uint32, 256> table{};

        for (juce::uint32 i = 0; i < 256; ++i)
        {
            auto c = i;

            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;

            table[i] = c;
        }

        return table;
    }

    struct Measure
    {
        juce::uint32 crc = 0;
        juce::int64 size = 0;
    };

    /** Reads the stream to its end (optionally copying it); false on a read past the size limit. */
    bool pump (juce::InputStream& in, juce::OutputStream* copyTo, Measure& measure)
    {
        // The buffer is reused for every chunk of one stream.
        juce::HeapBlock<char> buffer (copyBufferSize);

        for (;;)
        {
            const auto n = in.read (buffer, copyBufferSize);

            if (n <= 0)
                break;

            measure.crc = CassetteWriter::crc32 (measure.crc, buffer, (size_t) n);
            measure.size += n;

            // The size is checked before the chunk is copied, so a stream that grows past the
            // limit never has those bytes written.
            if (measure.size > maxStoredSize)
                return false;

            if (copyTo != nullptr && !copyTo->write (buffer, (size_t) n))
                return false;
        }

        return true;
    }

    // Narrows to 16 bits. JUCE writes these values little-endian, which is the byte order zip
    // uses.
    bool writeShort (juce::OutputStream& out, int v) { return out.writeShort ((short) v); }
    bool writeInt (juce::OutputStream& out, juce::uint32 v) { return out.writeInt ((int) v); }

    // A name with any non-ASCII character gets the flag that marks its bytes as UTF-8.
    bool needsUtf8Flag (const juce::String& name)
    {
        for (auto c : name)
            if (c > 127)
                return true;

        return false;
    }
} // namespace

//==============================================================================
void CassetteWriter::addEntry (const juce::String& name, StreamSource source)
{
    // Entries are written in the order they were added. Names are not checked for duplicates here,
    // so callers ask hasEntry first.
    entries.push_back ({name, std::move (source)});
}

void CassetteWriter::addEntry (const juce::String& name, const juce::MemoryBlock& data)
{
    // Each call streams over the block captured in the lambda, so the source can be opened again
    // for the second pass.
    addEntry (name, [data]
              { return std::make_unique<juce::MemoryInputStream> (data, true); });
}

bool CassetteWriter::hasEntry (const juce::String& name) const
{
    return std::any_of (entries.begin(), entries.end(), [&name] (const Entry& e)
                        { return e.name == name; });
}

juce::StringArray CassetteWriter::getEntryNames() const
{
    juce::StringArray names;

    for (const auto& e : entries)
        names.add (e.name);

    return names;
}

// The input and output inversions cancel, so passing an earlier result continues the checksum:
// crc32(crc32(0, a), b) equals crc32 of a followed by b. This is how pump feeds it chunk by chunk,
// starting from 0.
juce::uint32 CassetteWriter::crc32 (juce::uint32 crc, const void* data, size_t numBytes) noexcept
{
    static const auto table = makeCrcTable();
    auto c = crc ^ 0xffffffffu;
    const auto* bytes = static_cast<const juce::uint8*> (data);

    for (size_t i = 0; i < numBytes; ++i)
        c = table[(c ^ bytes[i]) & 0xffu] ^ (c >> 8);

    return c ^ 0xffffffffu;
}

juce::uint32 CassetteWriter::toDosDateTime (juce::Time t)
{
    const auto year = juce::jlimit (1980, 2107, t.getYear());
    // The year is clamped because it is stored as 7 bits counted from 1980; JUCE months start at
    // 0, while the DOS format starts at 1.
    const auto date = (juce::uint32) (((year - 1980) << 9) | ((t.getMonth() + 1) << 5) | t.getDayOfMonth());
    // Seconds are kept in 2-second steps: 14:30:58 packs to (14 << 11) | (30 << 5) | 29 = 29661.
    const auto time = (juce::uint32) ((t.getHours() << 11) | (t.getMinutes() << 5) | (t.getSeconds() / 2));
    return (date << 16) | time;
}

//==============================================================================
bool CassetteWriter::writeTo (juce::OutputStream& out, juce::Time entryTime) const
{
    // The facts about each finished entry that its central directory record repeats.
    struct Written
    {
        juce::String name;
        juce::uint32 crc, size, offset;
        int flags;
    };

    const auto dosDateTime = toDosDateTime (entryTime);
    const auto dosTime = (int) (dosDateTime & 0xffffu);
    const auto dosDate = (int) (dosDateTime >> 16);
    std::vector<Written> written;

    for (const auto& entry : entries)
    {
        // The local header offset must fit in 32 bits, and so must every later one.
        const auto start = out.getPosition();

        if (start < 0 || start > maxStoredSize || entry.source == nullptr)
            return false;

        Measure measured;

        if (auto in = entry.source(); in == nullptr || !pump (*in, nullptr, measured))
            return false;

        const auto nameBytes = entry.name.toRawUTF8();
        const auto nameLength = (int) entry.name.getNumBytesAsUTF8();
        const int flags = needsUtf8Flag (entry.name) ? 0x0800 : 0;

        // Stored method 0 with the same compressed and uncompressed size, and no extra field; the
        // name bytes follow the header directly.
        const bool headerOk = writeInt (out, 0x04034b50u) && writeShort (out, 10) && writeShort (out, flags) && writeShort (out, 0) && writeShort (out, dosTime) && writeShort (out, dosDate) && writeInt (out, measured.crc) && writeInt (out, (juce::uint32) measured.size) && writeInt (out, (juce::uint32) measured.size) && writeShort (out, nameLength) && writeShort (out, 0) && out.write (nameBytes, (size_t) nameLength);

        if (!headerOk)
            return false;

        Measure copied;

        if (auto in = entry.source(); in == nullptr || !pump (*in, &out, copied))
            return false;

        // The source changed between the two reads: the header would lie.
        if (copied.size != measured.size || copied.crc != measured.crc)
            return false;

        written.push_back ({entry.name, measured.crc, (juce::uint32) measured.size, (juce::uint32) start, flags});
    }

    const auto directoryStart = out.getPosition();

    for (const auto& w : written)
    {
        const auto nameLength = (int) w.name.getNumBytesAsUTF8();

        // Repeats the local header's facts and adds the offset at which that local header starts.
        const bool ok = writeInt (out, 0x02014b50u) && writeShort (out, 20) && writeShort (out, 10) && writeShort (out, w.flags) && writeShort (out, 0) && writeShort (out, dosTime) && writeShort (out, dosDate) && writeInt (out, w.crc) && writeInt (out, w.size) && writeInt (out, w.size) && writeShort (out, nameLength) && writeShort (out, 0) && writeShort (out, 0) && writeShort (out, 0) && writeShort (out, 0) && writeInt (out, 0) && writeInt (out, w.offset) && out.write (w.name.toRawUTF8(), (size_t) nameLength);

        if (!ok)
            return false;
    }

    const auto directoryEnd = out.getPosition();

    // The end record holds the entry count in 16 bits and the directory's offset and size in 32
    // bits.
    if (written.size() > 0xffff || directoryEnd > maxStoredSize)
        return false;

    return writeInt (out, 0x06054b50u) && writeShort (out, 0) && writeShort (out, 0) && writeShort (out, (int) written.size()) && writeShort (out, (int) written.size()) && writeInt (out, (juce::uint32) (directoryEnd - directoryStart)) && writeInt (out, (juce::uint32) directoryStart) && writeShort (out, 0);
}

bool CassetteWriter::writeToFile (const juce::File& target, juce::Time entryTime) const
{
    if (target.isDirectory())
        return false;

    // Never an entry this program would skip when it reads the cassette.
    for (const auto& entry : entries)
        if (!PackArchiveReader::isSafeEntryName (entry.name))
            return false;

    // The temporary file sits beside the target; if it is never moved over the target, it is
    // removed when temp goes out of scope.
    juce::TemporaryFile temp (target);

    {
        // The scope closes the stream before the temporary file replaces the target.
        juce::FileOutputStream out (temp.getFile(), copyBufferSize);

        if (!out.openedOk() || !writeTo (out, entryTime))
            return false;

        // Write errors can surface only at the flush, so the status is checked after it.
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temp.overwriteTargetFileWithTemporary();
}
