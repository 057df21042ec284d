#include "StrictUtf8.h"

#include <cstring>

bool StrictUtf8::isValid (const void* data, size_t size) noexcept
{
    if (size > 0 && data == nullptr)
        return false;

    const auto* p = static_cast<const unsigned char*> (data);
    const auto* const end = p + size;

    while (p < end)
    {
        const auto lead = *p++;

        if (lead == 0)
            return false;

        if (lead < 0x80)
            continue;

        // The length of the sequence and the range its second byte must lie in
        // (which rules out overlongs, surrogates and code points past U+10FFFF).
        int continuation = 0;
        unsigned char low = 0x80, high = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)
            continuation = 1;
        else if (lead == 0xe0)
            continuation = 2, low = 0xa0;
        else if (lead == 0xed)
            continuation = 2, high = 0x9f;
        else if (lead >= 0xe1 && lead <= 0xef)
            continuation = 2;
        else if (lead == 0xf0)
            continuation = 3, low = 0x90;
        else if (lead >= 0xf1 && lead <= 0xf3)
            continuation = 3;
        else if (lead == 0xf4)
            continuation = 3, high = 0x8f;
        else
            return false;

        if (end - p < continuation)
            return false;

        if (*p < low || *p > high)
            return false;

        for (int i = 1; i < continuation; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return false;

        p += continuation;
    }

    return true;
}

bool StrictUtf8::isValid (const juce::String& text) noexcept
{
    // The string's own byte count decodes its characters, which is wrong for
    // malformed text; its storage always ends with a zero byte.
    const auto* raw = text.toRawUTF8();
    return isValid (raw, std::strlen (raw));
}

std::optional<juce::String> StrictUtf8::toString (const void* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max() || !isValid (data, size))
        return std::nullopt;

    if (size == 0)
        return juce::String();

    return juce::String::fromUTF8 (static_cast<const char*> (data), (int) size);
}

std::optional<juce::String> StrictUtf8::toString (const juce::MemoryBlock& block)
{
    return toString (block.getData(), block.getSize());
}
