#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/**
    The byte transform that hides sample audio inside pack archives.

    Every byte is XORed with a key byte that depends only on its position in
    the entry (a counter-based keystream: one 64-bit mix of the 8-byte block
    index per 8 bytes). The transform is its own inverse, so the same call
    scrambles when a pack is written and unscrambles when a sample is read,
    and any range can be transformed on its own as long as its offset in the
    entry is known.

    Thread contract: stateless and reentrant; call from any thread. It does
    not allocate. `PackScramble::Stream` is an ordinary juce::InputStream and
    belongs to one thread at a time, like any stream.
*/
class PackScramble
{
public:
    /** Transforms size bytes in place; data[0] lies at entryOffset in the entry. */
    static void apply (void* data, size_t size, juce::int64 entryOffset = 0) noexcept;

    /** Applies the transform to a whole memory block in place (offset 0). */
    static void apply (juce::MemoryBlock& block) noexcept;

    /**
        A stream that reads another stream and transforms its bytes on the way,
        keyed by their position in the source. It supports seeking whenever the
        source does, so it can wrap a file being written into a pack as well as
        a scrambled entry being read back.
    */
    class Stream final : public juce::InputStream
    {
    public:
        Stream (std::unique_ptr<juce::InputStream> source);

        juce::int64 getTotalLength() override;
        bool isExhausted() override;
        int read (void* destBuffer, int maxBytesToRead) override;
        juce::int64 getPosition() override;
        bool setPosition (juce::int64 newPosition) override;

    private:
        std::unique_ptr<juce::InputStream> source;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Stream)
    };

private:
    PackScramble() = delete;
};
