#include "engine/recording/CaptureWavHeader.h"

#include <cmath>
#include <limits>

namespace
{
    int captureWavHeaderTag (const char* four)
    {
        return (int) juce::ByteOrder::littleEndianInt (four);
    }

    /** Where the framework's WAV writer puts its tags, and where its audio starts. */
    constexpr juce::int64 captureWavHeaderJunkAt = 12;
    constexpr juce::int64 captureWavHeaderDataStart = 104;
} // namespace

std::optional<CaptureWavHeader::Layout> CaptureWavHeader::read (juce::InputStream& in)
{
    const auto fileSize = in.getTotalLength();

    if (fileSize < 12 || !in.setPosition (0) || in.readInt() != captureWavHeaderTag ("RIFF"))
        return std::nullopt;

    const auto riffSize = (juce::int64) (juce::uint32) in.readInt(); // what the writer last knew

    if (in.readInt() != captureWavHeaderTag ("WAVE"))
        return std::nullopt;

    Layout layout;
    layout.fileBytes = fileSize;
    bool gotFormat = false;

    // The writer's chunks in the writer's order: JUNK, then fmt of the size
    // the JUNK chunk pads for, then data.
    int writersChunks = 0;
    juce::int64 junkSize = -1;

    // The capture writer's few chunks, the data chunk last: its size is
    // not trusted (it may be what the file held when it opened), the audio
    // runs to the end of the file.
    for (int chunk = 0; chunk < 64; ++chunk)
    {
        const auto chunkStart = in.getPosition();

        if (chunkStart + 8 > fileSize)
            return std::nullopt;

        const auto id = in.readInt();
        const auto size = (juce::int64) (juce::uint32) in.readInt();

        if (id == captureWavHeaderTag ("data"))
        {
            if (!gotFormat)
                return std::nullopt;

            layout.dataSizeField = chunkStart + 4;
            layout.dataStart = chunkStart + 8;
            layout.declaredBytes = size;
            layout.framesOnDisk = (fileSize - layout.dataStart) / layout.bytesPerFrame;
            layout.writersHeader = writersChunks == 2 && layout.dataStart == captureWavHeaderDataStart && riffSize == layout.dataStart - 8 + layout.declaredBytes;
            return layout;
        }

        if (id == captureWavHeaderTag ("JUNK") && chunk == 0 && chunkStart == captureWavHeaderJunkAt && (size == 52 || size == 28))
        {
            junkSize = size;
            writersChunks = 1;
        }
        else if (writersChunks == 1 && chunk == 1 && id == captureWavHeaderTag ("fmt ") && size == (junkSize == 52 ? 16 : 40))
        {
            writersChunks = 2;
        }
        else
        {
            writersChunks = -1;
        }

        if (id == captureWavHeaderTag ("fmt "))
        {
            if (size < 16)
                return std::nullopt;

            const auto format = (juce::uint16) in.readShort();
            layout.channels = (int) (juce::uint16) in.readShort();
            layout.sampleRate = (double) (juce::uint32) in.readInt();
            in.readInt(); // bytes per second
            layout.bytesPerFrame = (int) (juce::uint16) in.readShort();
            const auto bits = (int) (juce::uint16) in.readShort();

            // PCM, or the extensible form of it.
            if ((format != 1 && format != 0xfffe) || bits != 16 || layout.channels <= 0 || layout.bytesPerFrame != layout.channels * 2 || layout.sampleRate <= 0.0)
                return std::nullopt;

            gotFormat = true;
        }

        if (!in.setPosition (chunkStart + 8 + size + (size & 1)))
            return std::nullopt;
    }

    return std::nullopt;
}

std::optional<CaptureWavHeader::Layout> CaptureWavHeader::read (const juce::File& wavFile)
{
    juce::FileInputStream in (wavFile);

    if (!in.openedOk())
        return std::nullopt;

    return read (in);
}

bool CaptureWavHeader::couldBeCapture (const Layout& layout, double maximumSeconds)
{
    if (layout.channels < 1 || layout.channels > 2 || layout.sampleRate < 8000.0 || layout.sampleRate > 768000.0)
        return false;

    const auto bytesAfterStart = juce::jmax ((juce::int64) 0, layout.fileBytes - layout.dataStart);
    const auto mostFrames = (juce::int64) std::ceil (maximumSeconds * layout.sampleRate);

    // More than the disk holds only in the writer's own header, and only
    // what the writer could have been given: whole frames of one take.
    const auto statedFits = layout.declaredBytes <= bytesAfterStart || (layout.writersHeader && layout.declaredBytes % layout.bytesPerFrame == 0 && layout.declaredBytes / layout.bytesPerFrame <= mostFrames);

    return layout.dataStart <= layout.fileBytes && statedFits && layout.framesOnDisk <= mostFrames;
}

bool CaptureWavHeader::isWritersHeaderCutShort (juce::InputStream& in)
{
    const auto length = in.getTotalLength();

    if (length < 0 || length >= captureWavHeaderDataStart || !in.setPosition (0))
        return false;

    char bytes[captureWavHeaderDataStart] = {};

    if (in.read (bytes, (int) length) != (int) length)
        return false;

    // Each of the writer's tags that the file reaches, as far as it reaches.
    const auto agrees = [&bytes, length] (juce::int64 at, const char* tag)
    {
        for (juce::int64 i = 0; i < 4 && at + i < length; ++i)
            if (bytes[at + i] != tag[i])
                return false;

        return true;
    };

    return agrees (0, "RIFF") && agrees (8, "WAVE") && agrees (captureWavHeaderJunkAt, "JUNK");
}

juce::int64 CaptureWavHeader::makeTrue (const juce::File& wavFile, juce::String& failure, bool mayWrite)
{
    const auto layout = read (wavFile);

    if (!layout.has_value())
    {
        failure = "it is not a WAV file of the recorder's";
        return -1;
    }

    const auto dataBytes = layout->framesOnDisk * layout->bytesPerFrame;

    // A capture never comes near the 4 GB a RIFF header can state.
    if (layout->dataStart + dataBytes - 8 > (juce::int64) std::numeric_limits<juce::uint32>::max())
    {
        failure = "it is too long for a WAV file";
        return -1;
    }

    const auto wholeEnd = layout->getWholeBytes();
    const auto cutShort = layout->fileBytes > wholeEnd;
    const auto riffSize = (juce::uint32) (wholeEnd - 8);

    if (!cutShort && layout->declaredBytes == dataBytes)
    {
        juce::FileInputStream in (wavFile);

        if (in.openedOk() && in.setPosition (4) && (juce::uint32) in.readInt() == riffSize)
            return layout->framesOnDisk; // true already: the writer closed normally
    }

    if (!mayWrite)
    {
        failure = "Read-only file system";
        return -1;
    }

    {
        juce::FileOutputStream out (wavFile);

        if (!out.openedOk())
        {
            failure = out.getStatus().getErrorMessage();
            return -1;
        }

        // The bytes of a frame cut short go (cutting needs no room); where
        // the file cannot be cut, they stay after the data chunk, which the
        // header ends before them.
        if (cutShort && out.setPosition (wholeEnd))
            out.truncate();

        // The RIFF size counts everything after its own field up to the end
        // of the data chunk; the data chunk's size is its whole frames.
        const auto written = out.setPosition (4) && out.writeInt ((int) riffSize) && out.setPosition (layout->dataSizeField) && out.writeInt ((int) dataBytes);
        out.flush();

        if (!written || out.getStatus().failed())
        {
            failure = out.getStatus().failed() ? out.getStatus().getErrorMessage() : juce::String ("write error");
            return -1;
        }
    }

    // What the file now says, read back from the disk.
    const auto check = read (wavFile);

    if (!check.has_value() || check->declaredBytes != dataBytes || check->framesOnDisk != layout->framesOnDisk)
    {
        failure = "it did not read back as written";
        return -1;
    }

    return layout->framesOnDisk;
}
