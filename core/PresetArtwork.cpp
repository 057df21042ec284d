#include "PresetArtwork.h"

namespace PresetArtwork
{
    namespace
    {
        const juce::String presetScheme ("preset://");
    }

    bool isPreset (const juce::String& location)
    {
        return location.startsWith (presetScheme);
    }

    int numberOf (const juce::String& location) noexcept
    {
        const auto* text = location.toRawUTF8();
        const auto size = location.getNumBytesAsUTF8();
        const auto isDigit = [] (char c)
        { return c >= '0' && c <= '9'; };

        auto first = size;

        while (first > 0 && isDigit (text[first - 1]))
            --first;

        // Past count every number clamps alike, so the value stops growing there.
        int value = 0;

        for (auto i = first; i < size; ++i)
            value = juce::jmin (count + 1, value * 10 + (text[i] - '0'));

        if (first > 0 && text[first - 1] == '-')
            value = -value;

        // Text with no digits leaves 0, and "-3" gives -3; both clamp to 1.
        return juce::jlimit (1, count, value);
    }

    int trailingNumberModuloCount (const juce::String& location) noexcept
    {
        const auto* text = location.toRawUTF8();
        auto first = location.getNumBytesAsUTF8();

        while (first > 0 && text[first - 1] >= '0' && text[first - 1] <= '9')
            --first;

        int remainder = 0;

        // Reducing after each digit keeps the result exact: "23" gives 2, then 23 % 15 = 8.
        for (auto i = first; text[i] != 0; ++i)
            remainder = (remainder * 10 + (text[i] - '0')) % count;

        return remainder;
    }

    juce::String locationOf (int number)
    {
        return presetScheme + juce::String (juce::jlimit (1, count, number));
    }
} // namespace PresetArtwork
