/*
 * Hides bytes by XORing each one with a key byte chosen only by its offset in the entry: every
 * 8-byte block index is mixed with a fixed key into 64 bits, one byte per lane. The raw-buffer
 * apply handles any start offset, the MemoryBlock overload starts at offset 0, and Stream keys
 * each read by the source position it came from. Because XOR is its own inverse, one path both
 * scrambles and unscrambles.
 */
#include "library/PackScramble.h"

namespace
{
    // Fixed key mixed into every block index. Changing it makes every pack
    // written before unreadable, so it must never change.
    constexpr juce::uint64 keyConstant = 0x5d7a1c3e9b4f2866ull;

    // splitmix64 finaliser: a cheap, well-spread 64-bit mix.
    inline juce::uint64 mix (juce::uint64 x) noexcept
    {
        x += 0x9e3779b97f4a7c15ull;
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
        return x ^ (x >> 31);
    }

    inline juce::uint64 keyForBlock (juce::uint64 blockIndex) noexcept
    {
        // The key depends on the block index alone, so any slice can be transformed without the
        // bytes before it.
        return mix (blockIndex ^ keyConstant);
    }
} // namespace

void PackScramble::apply (void* data, size_t size, juce::int64 entryOffset) noexcept
{
    // A null buffer, zero size or negative offset leaves the data untouched.
    if (data == nullptr || size == 0 || entryOffset < 0)
        return;

    auto* bytes = static_cast<juce::uint8*> (data);
    auto position = static_cast<juce::uint64> (entryOffset);
    size_t done = 0;

    while (done < size)
    {
        // Example: entryOffset 13 gives block 1 and lane 5, so the first pass changes 3 bytes
        // (lanes 5 to 7) and the next pass starts block 2 at lane 0.
        const auto block = position >> 3;
        const auto key = keyForBlock (block);
        auto lane = static_cast<int> (position & 7);

        for (; lane < 8 && done < size; ++lane, ++done, ++position)
            bytes[done] ^= static_cast<juce::uint8> (key >> (lane * 8));
    }
}

void PackScramble::apply (juce::MemoryBlock& block) noexcept
{
    apply (block.getData(), block.getSize(), 0);
}

//==============================================================================
PackScramble::Stream::Stream (std::unique_ptr<juce::InputStream> sourceToUse)
    : source (std::move (sourceToUse))
{
    jassert (source != nullptr);
}

juce::int64 PackScramble::Stream::getTotalLength()
{
    return source != nullptr ? source->getTotalLength() : 0;
}

bool PackScramble::Stream::isExhausted()
{
    return source == nullptr || source->isExhausted();
}

int PackScramble::Stream::read (void* destBuffer, int maxBytesToRead)
{
    if (source == nullptr || destBuffer == nullptr || maxBytesToRead <= 0)
        return 0;

    // The position is taken before the read so each byte is keyed by its own source offset, which
    // keeps seeking on the wrapped stream consistent.
    const auto start = source->getPosition();
    const auto numRead = source->read (destBuffer, maxBytesToRead);

    if (numRead > 0)
        apply (destBuffer, static_cast<size_t> (numRead), start);

    return numRead;
}

juce::int64 PackScramble::Stream::getPosition()
{
    return source != nullptr ? source->getPosition() : 0;
}

bool PackScramble::Stream::setPosition (juce::int64 newPosition)
{
    return source != nullptr && source->setPosition (newPosition);
}
