#include "engine/CaptureWavHeader.h"

#include <cmath>
#include <limits>

namespace
{
    int captureWavHeaderTag (const char* four)
    {
        return (int) juce::ByteOrder::littleEndianInt (four);
    }
} // namespace

std::optional<CaptureWavHeader::Layout> CaptureWavHeader::read (juce::InputStream& in)
{
    const auto fileSize = in.getTotalLength();

    if (fileSize < 12 || !in.setPosition (0) || in.readInt() != captureWavHeaderTag ("RIFF"))
        return std::nullopt;

    in.readInt(); // the RIFF size: what the writer last knew

    if (in.readInt() != captureWavHeaderTag ("WAVE"))
        return std::nullopt;

    Layout layout;
    layout.fileBytes = fileSize;
    bool gotFormat = false;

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
            return layout;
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

    return layout.dataStart <= layout.fileBytes && layout.declaredBytes <= bytesAfterStart && layout.framesOnDisk <= mostFrames;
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
