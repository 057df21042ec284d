#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    The header of a recording's capture file as the capture writer makes it:
    a 16-bit PCM WAV file whose data chunk comes last, its audio running to
    the end of the file. The writer states the data chunk's size only when it
    completes the file, so the size in a file it never completed (a full
    disk, a process that ended) says less than the disk holds: read() trusts
    the file's length, not that size, for the frames on the disk.

    Thread contract: none of its own (a reader reads the stream it is given;
    makeTrue() touches the disk: never the message or audio thread).
*/
namespace CaptureWavHeader
{
    /** The PCM layout of such a file and where its audio lies. */
    struct Layout
    {
        int channels = 0;
        int bytesPerFrame = 0;
        double sampleRate = 0.0;
        juce::int64 dataStart = 0;     ///< the first byte of the audio
        juce::int64 dataSizeField = 0; ///< where the data chunk's size is written
        juce::int64 declaredBytes = 0; ///< what the data chunk's size says
        juce::int64 framesOnDisk = 0;  ///< the whole frames from dataStart to the end of the file
        juce::int64 fileBytes = 0;     ///< the file's length

        /** The header and the whole frames: the file without a frame cut short. */
        juce::int64 getWholeBytes() const noexcept { return dataStart + framesOnDisk * bytesPerFrame; }
    };

    /** Reads the layout from the start of in, whose length is the file's;
        nullopt for anything that is no 16-bit PCM WAV file with its data
        chunk last. */
    std::optional<Layout> read (juce::InputStream& in);

    /** The same from a file; nullopt when it cannot be opened. */
    std::optional<Layout> read (const juce::File& wavFile);

    /** Whether the capture writer can have made a file of this layout: one or
        two channels at a sample rate a host runs (8 to 768 kHz), a data size
        that states no byte beyond the file, and no more frames than
        maximumSeconds of input. */
    bool couldBeCapture (const Layout& layout, double maximumSeconds);

    /** Rewrites the header of such a file in place so that it states the
        whole frames on the disk (the RIFF and data chunk sizes), first cutting
        off the bytes of a frame cut short when the file can be cut. Returns
        the frames the header now states, or -1 when the file is no such WAV
        file or its header could not be written (why, in the system's words,
        in failure). With mayWrite false a header that is not true already is
        not written: -1, as on a disk mounted read-only. */
    juce::int64 makeTrue (const juce::File& wavFile, juce::String& failure, bool mayWrite = true);
} // namespace CaptureWavHeader
