#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <memory>

namespace testing_support
{
    /** The 16-bit sample a left capture holds at frame, channel: a ramp of its own per channel. */
    inline juce::int16 leftCaptureSample (juce::int64 frame, int channel)
    {
        return (juce::int16) (((frame * 37 + channel * 1000) % 20000) - 10000);
    }

    /** Writes a 32-bit little-endian size into a header's bytes. */
    inline void putCaptureSize (void* at, juce::uint32 value)
    {
        const auto little = juce::ByteOrder::swapIfBigEndian (value);
        std::memcpy (at, &little, sizeof (little));
    }

    /** The header the capture writer puts first, stating no data at all (as
        in a file its process never completed): the header of an empty file
        of the framework's WAV writer. */
    inline juce::MemoryBlock emptyCaptureHeader (int channels, double sampleRate)
    {
        juce::MemoryBlock block;
        auto out = std::make_unique<juce::MemoryOutputStream> (block, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), sampleRate, (unsigned int) channels, 16, {}, 0));

        if (writer != nullptr)
            out.release();

        writer.reset();
        return block;
    }

    /** A capture its process left behind: a header stating no data (a
        process that ended before it completed the file) or its whole frames
        (one that completed it), frames of audio, then cutBytes of a frame
        cut short. */
    inline juce::MemoryBlock leftCapture (int channels, double sampleRate, juce::int64 frames, bool headerCompleted = false, int cutBytes = 0)
    {
        auto block = emptyCaptureHeader (channels, sampleRate);
        const auto headerBytes = block.getSize();
        juce::MemoryOutputStream out (block, true);

        for (juce::int64 f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                out.writeShort (leftCaptureSample (f, c));

        for (int b = 0; b < cutBytes; ++b)
            out.writeByte (0x55);

        out.flush();

        if (headerCompleted)
        {
            // The RIFF size and the data chunk's size (the last field of the header).
            const auto dataBytes = (juce::uint32) (frames * channels * 2);
            auto* bytes = static_cast<char*> (block.getData());
            putCaptureSize (bytes + 4, (juce::uint32) (headerBytes + dataBytes - 8));
            putCaptureSize (bytes + headerBytes - 4, dataBytes);
        }

        return block;
    }
} // namespace testing_support
