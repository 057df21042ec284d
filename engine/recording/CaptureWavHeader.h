#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    The header of a recording's capture file as the capture writer makes it:
    a 16-bit PCM WAV file whose data chunk comes last, its audio running to
    the end of the file. The writer states the data chunk's size as frames
    reach the file (at most every CaptureWriter::headerPeriodMs) and when it
    completes the file, never more than it handed to the file: in a file it
    never completed (a full disk, a process that ended) the size may say
    less than the disk holds. One an earlier version left may say none, or,
    where the disk filled as the file was completed, more (it stated every
    frame it was given): read() trusts the file's length, not that size,
    for the frames on the disk.

    The framework's WAV writer, which the capture writer uses, always puts
    the same chunks first: "RIFF", "WAVE", a "JUNK" chunk that keeps the
    header's size whatever its format chunk is (52 bytes before a 16-byte
    "fmt ", 28 before a 40-byte extensible one), "fmt ", then "data" at byte
    96, the audio from byte 104; and every header it writes states a RIFF
    size that runs exactly to the end of the data chunk it states. A header
    of that shape is the writer's (Layout::writersHeader): whatever data
    size it states, the file is a capture cut short, not garbage.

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
        bool writersHeader = false;    ///< the chunks and sizes the capture writer writes, agreeing with each other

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
        two channels at a sample rate a host runs (8 to 768 kHz), no more
        frames than maximumSeconds of input, and a data size that states no
        byte beyond the file, or, in the writer's own header, whole frames of
        no more than maximumSeconds (a disk that filled as the file was
        completed: the frames on the disk are what it holds). */
    bool couldBeCapture (const Layout& layout, double maximumSeconds);

    /** Whether in holds the start of the writer's header and ends before its
        audio would start: a file whose process ended before its header was
        whole. It holds no audio. An empty stream is such a start too. */
    bool isWritersHeaderCutShort (juce::InputStream& in);

    /** Rewrites the header of such a file in place so that it states the
        whole frames on the disk (the RIFF and data chunk sizes), first cutting
        off the bytes of a frame cut short when the file can be cut. Returns
        the frames the header now states, or -1 when the file is no such WAV
        file or its header could not be written (why, in the system's words,
        in failure). With mayWrite false a header that is not true already is
        not written: -1, as on a disk mounted read-only. */
    juce::int64 makeTrue (const juce::File& wavFile, juce::String& failure, bool mayWrite = true);
} // namespace CaptureWavHeader
