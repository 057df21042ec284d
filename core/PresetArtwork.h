#pragma once

#include <juce_core/juce_core.h>

/** The built-in cassette artworks that a "preset://" location names.

    "preset://N" names built-in artwork N, 1 to count. N is the location's
    trailing decimal digits, negative when a "-" stands right before them,
    and is clamped to 1 to count: any text (no digits, a negative number, more
    digits than any integer holds) names one of them, and nothing overflows.

    Thread contract: pure functions; safe on any thread.
*/
namespace PresetArtwork
{
    constexpr int count = 15;

    /** Whether the location names a built-in artwork (begins with "preset://"). */
    bool isPreset (const juce::String& location);

    /** The built-in artwork, 1 to count, that the location's trailing number names. */
    int numberOf (const juce::String& location) noexcept;

    /** The location's trailing decimal digits as a number, taken modulo count
        (0 without digits): exact for any number of digits, never overflowing.
        The lid steps through the artworks with it. */
    int trailingNumberModuloCount (const juce::String& location) noexcept;

    /** "preset://" followed by the number clamped to 1 to count. */
    juce::String locationOf (int number);
} // namespace PresetArtwork
