#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/*  The chunk walk in front of the framework's WAV and AIFF readers. Those
    readers allocate what a metadata chunk's header claims (a 76-byte WAV
    whose "bext" chunk claims 4 GB gets 4 GB) and follow lengths the file does
    not hold, so they never see a file from outside as it is.

    The walk reads only chunk headers, each checked against the file's end:
    a RIFF/RF64 "WAVE" file keeps its first "fmt " chunk (16 to 4096 bytes)
    and its first "data" chunk, a FORM "AIFF"/"AIFC" file its first "COMM"
    chunk (18 to 4096 bytes) and its first "SSND" chunk. Every other chunk
    (bext, LIST, iXML, smpl, cue, MARK, COMT and the rest) is skipped unread.
    A file is refused when a chunk claims more than the file holds before the
    two are found, when either is missing, or when it has more than
    maxChunks chunks before them.

    What the framework's reader then sees is a clean file built from those two
    chunks: a header in memory, followed by the sound data read through from
    the original stream. An RF64 file becomes a plain RIFF file.

    Thread contract: one thread at a time (the decoder's).
*/
class PcmChunkWalk
{
public:
    static constexpr int maxChunks = 4096;
    static constexpr juce::uint32 maxFormatChunkBytes = 4096;

    enum class Container
    {
        none, // not a WAV or AIFF file: other decoders may try
        wav,
        aiff
    };

    /** A clean file for the framework's reader, reading its sound data
        through from the original stream. */
    class CleanStream final : public juce::InputStream
    {
    public:
        CleanStream (juce::MemoryBlock header, juce::InputStream& source, juce::int64 dataStart, juce::int64 dataLength);

        /** Makes the stream own its source (once a reader has taken the stream). */
        void adopt (std::unique_ptr<juce::InputStream> sourceToOwn) { owned = std::move (sourceToOwn); }

        juce::int64 getTotalLength() override;
        bool isExhausted() override;
        int read (void* destBuffer, int maxBytesToRead) override;
        juce::int64 getPosition() override;
        bool setPosition (juce::int64 newPosition) override;

    private:
        juce::MemoryBlock header;
        juce::InputStream& source;
        std::unique_ptr<juce::InputStream> owned;
        juce::int64 dataStart, dataLength, position = 0;
    };

    struct Result
    {
        Container container = Container::none;
        std::unique_ptr<CleanStream> stream; // null when refused or not WAV/AIFF
    };

    /** Walks the stream from its current position (which it restores). The
        clean stream reads from the given stream, which must outlive it or be
        handed over with CleanStream::adopt. */
    static Result walk (juce::InputStream& stream);

private:
    PcmChunkWalk() = delete;
};
