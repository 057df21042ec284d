#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

namespace testing_support
{
    /** A WAV file as a plain RIFF parse reads it, as any program would: its
        chunks walked by their stated sizes from the start, up to the data
        chunk. Nothing of the framework's reader is used. */
    struct PlainRiff
    {
        bool valid = false; // "RIFF", "WAVE", a PCM "fmt " chunk, then a "data" chunk inside the file
        juce::int64 fileSize = 0;
        juce::int64 riffSize = -1;  // what the RIFF chunk states
        juce::int64 dataStart = -1; // the first byte of the audio
        juce::int64 dataSize = -1;  // what the data chunk states
        juce::int64 dataSizeField = -1;
        int format = 0, channels = 0, bytesPerFrame = 0, bits = 0;
        juce::int64 sampleRate = 0;

        /** The frames the header states. */
        juce::int64 statedFrames() const { return bytesPerFrame > 0 ? dataSize / bytesPerFrame : 0; }
    };

    inline PlainRiff readPlainRiff (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);

        const auto* data = static_cast<const juce::uint8*> (bytes.getData());
        const auto size = (juce::int64) bytes.getSize();
        const auto u16 = [&] (juce::int64 at)
        { return (juce::int64) data[at] | ((juce::int64) data[at + 1] << 8); };
        const auto u32 = [&] (juce::int64 at)
        { return u16 (at) | (u16 (at + 2) << 16); };
        const auto is = [&] (juce::int64 at, const char* id)
        { return std::memcmp (data + at, id, 4) == 0; };

        PlainRiff riff;
        riff.fileSize = size;

        if (size < 12 || !is (0, "RIFF") || !is (8, "WAVE"))
            return riff;

        riff.riffSize = u32 (4);
        bool gotFormat = false;

        for (juce::int64 at = 12; at + 8 <= size;)
        {
            const auto chunkSize = u32 (at + 4);

            if (is (at, "fmt ") && at + 24 <= size)
            {
                riff.format = (int) u16 (at + 8);
                riff.channels = (int) u16 (at + 10);
                riff.sampleRate = u32 (at + 12);
                riff.bytesPerFrame = (int) u16 (at + 20);
                riff.bits = (int) u16 (at + 22);
                gotFormat = riff.format == 1 || riff.format == 0xfffe;
            }
            else if (is (at, "data"))
            {
                riff.dataSizeField = at + 4;
                riff.dataStart = at + 8;
                riff.dataSize = chunkSize;
                riff.valid = gotFormat && riff.bytesPerFrame > 0 && riff.dataStart + riff.dataSize <= size && riff.dataStart + riff.dataSize <= riff.riffSize + 8;
                return riff;
            }

            at += 8 + chunkSize + (chunkSize & 1);
        }

        return riff;
    }
} // namespace testing_support
