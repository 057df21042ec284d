#include "core/PresetArtwork.h"

#include <gtest/gtest.h>

TEST (PresetArtwork, AnyTextNamesABuiltInArtworkWithoutOverflow)
{
    struct Case
    {
        const char* location;
        int number;
    };

    // Traced outcomes: values past 15, even beyond 64-bit range, give 15. Zero, negatives, empty
    // and non-digit text give 1. "7abc" gives 1, while "abc7" and " 7" give 7.
    const Case cases[] = {
        {"preset://1", 1},
        {"preset://7", 7},
        {"preset://15", 15},
        {"preset://007", 7},
        {"preset://0000000000000000000000012", 12},
        {"preset://0", 1},
        {"preset://16", 15},
        {"preset://-3", 1},
        {"preset://-0", 1},
        {"preset://2147483647", 15},
        {"preset://2147483648", 15},
        {"preset://4294967297", 15},
        {"preset://99999999999999999999999999999999", 15},
        {"preset://-99999999999999999999999999999999", 1},
        {"preset://", 1},
        {"preset://abc", 1},
        {"preset://7abc", 1},
        {"preset://abc7", 7},
        {"preset://\xd9\xa3", 1}, // an Arabic-Indic digit is no decimal digit here
        {"preset:// 7", 7},
        {"", 1},
    };

    for (const auto& c : cases)
    {
        const auto location = juce::String::fromUTF8 (c.location);
        EXPECT_EQ (PresetArtwork::numberOf (location), c.number) << c.location;
        EXPECT_EQ (PresetArtwork::locationOf (PresetArtwork::numberOf (location)), "preset://" + juce::String (c.number)) << c.location;
    }

    EXPECT_TRUE (PresetArtwork::isPreset ("preset://-3"));
    // The prefix must start the text; locationOf limits its argument to 1..15.
    EXPECT_FALSE (PresetArtwork::isPreset ("file:///preset://3"));
    EXPECT_EQ (PresetArtwork::locationOf (-5), "preset://1");
    EXPECT_EQ (PresetArtwork::locationOf (100), "preset://15");
}
