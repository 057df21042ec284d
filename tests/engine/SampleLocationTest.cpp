/*
 * Checks the text form of a sample location: a scheme word, "://", then the base and the path
 * joined by "/" (file locations carry only the path), which fromString parses back into scheme,
 * base, path and a default modification time. The tests also pin how older or unknown texts parse,
 * that equality compares the modification time, how the display name is cut from the path, and
 * that names which are not strict UTF-8 give neither a text form nor a display name.
 */
#include "engine/SampleLocation.h"
#include "support/DroppedNames.h"

#include <gtest/gtest.h>

TEST (SampleLocation, TextFormRoundTrips)
{
    struct Case
    {
        int scheme;
        const char* base;
        const char* path;
        const char* text;
    };

    const Case cases[]{
        {SampleLocation::file, "", "C:\\Samples\\kick.wav", "file://C:\\Samples\\kick.wav"},
        {SampleLocation::file, "", "/home/me/kick.wav", "file:///home/me/kick.wav"},
        {SampleLocation::file, "", "/home/me/My Drums/kick 1.wav", "file:///home/me/My Drums/kick 1.wav"},
        {SampleLocation::patch, "C:\\Tapes\\Mine.cassette", "kick.wav", "patch://C:\\Tapes\\Mine.cassette/kick.wav"},
        {SampleLocation::patch, "/home/me/Tapes/Mine.dravo", "kick.wav", "patch:///home/me/Tapes/Mine.dravo/kick.wav"},
        {SampleLocation::pack, "p42", "Drums/kick.wav", "pack://p42/Drums/kick.wav"},
        {SampleLocation::pack, "/p42", "Drums/kick.wav", "pack:///p42/Drums/kick.wav"},
        {SampleLocation::pack, "p1", "", "pack://p1/"},
    };

    for (const auto& c : cases)
    {
        const SampleLocation location (c.scheme, c.base, c.path);
        EXPECT_EQ (location.toString(), juce::String (c.text));

        const auto parsed = SampleLocation::fromString (c.text);
        EXPECT_EQ (parsed.scheme, c.scheme) << c.text;
        EXPECT_EQ (parsed.base, juce::String (c.base)) << c.text;
        EXPECT_EQ (parsed.path, juce::String (c.path)) << c.text;
        // Parsed text never carries a time, so it comes back as the default juce::Time.
        EXPECT_EQ (parsed.modificationTime, juce::Time()) << c.text;
        EXPECT_EQ (parsed.toString(), juce::String (c.text)) << c.text;
    }
}

TEST (SampleLocation, ParsesOlderAndOddTexts)
{
    struct Case
    {
        const char* text;
        int scheme;
        const char* base;
        const char* path;
    };

    const Case cases[]{
        {"file://home/a.wav", SampleLocation::file, "", "/home/a.wav"}, // written without the leading "/"
        {"file:///home/a.wav", SampleLocation::file, "", "/home/a.wav"},
        {"file://C:\\a.wav", SampleLocation::file, "", "C:\\a.wav"},
        {"pack://p1", SampleLocation::pack, "p1", ""},
        {"pack://p1/Drums/Kick 1.wav", SampleLocation::pack, "p1", "Drums/Kick 1.wav"},
        {"patch://C:\\T\\Mine.cassette/Sub/kick.wav", SampleLocation::patch, "C:\\T\\Mine.cassette/Sub", "kick.wav"},
        {"patch://kick.wav", SampleLocation::patch, "", "kick.wav"},
        {"FILE://x.wav", SampleLocation::none, "", "x.wav"},
        {"preset://3", SampleLocation::none, "", "3"},
        {"://x", SampleLocation::none, "", "x"},
        {"/home/a.wav", SampleLocation::none, "", ""},
        {"", SampleLocation::none, "", ""},
    };

    for (const auto& c : cases)
    {
        const auto parsed = SampleLocation::fromString (c.text);
        EXPECT_EQ (parsed.scheme, c.scheme) << c.text;
        EXPECT_EQ (parsed.base, juce::String (c.base)) << c.text;
        EXPECT_EQ (parsed.path, juce::String (c.path)) << c.text;
    }

    // A location from makeEmpty writes as an empty string.
    EXPECT_EQ (SampleLocation::makeEmpty().toString(), juce::String());
}

TEST (SampleLocation, EqualityIncludesTheModificationTime)
{
    // The second check differs only in time and the third only in scheme, and either difference
    // makes the locations unequal.
    const SampleLocation a (SampleLocation::file, {}, "/a.wav", juce::Time (1000));
    EXPECT_EQ (a, SampleLocation (SampleLocation::file, {}, "/a.wav", juce::Time (1000)));
    EXPECT_NE (a, SampleLocation (SampleLocation::file, {}, "/a.wav", juce::Time (2000)));
    EXPECT_NE (a, SampleLocation (SampleLocation::patch, {}, "/a.wav", juce::Time (1000)));
}

TEST (SampleLocation, DisplayNameIsTheLastPathElementWithoutExtension)
{
    // Both "/" and "\\" end a path element, and only the last dot starts the extension, so
    // "snare.take.flac" gives "snare.take". A name without a dot stays whole, and scheme none
    // gives an empty name even when it has a path.
    EXPECT_EQ (SampleLocation (SampleLocation::pack, "p", "Drums/Kick 01.wav").getDisplayName(), "Kick 01");
    EXPECT_EQ (SampleLocation (SampleLocation::file, {}, "C:\\S\\snare.take.flac").getDisplayName(), "snare.take");
    EXPECT_EQ (SampleLocation (SampleLocation::file, {}, "/x/noext").getDisplayName(), "noext");
    EXPECT_EQ (SampleLocation (SampleLocation::none, {}, "/x/a.wav").getDisplayName(), "");
}

TEST (SampleLocation, TextThatIsNotStrictUtf8ReadsAsNothing)
{
    // Each malformed name is tried with and without an extension, so the result does not depend on
    // how the name ends.
    for (const char* extension : {".wav", ""})
    {
        const auto names = testing_support::malformedDroppedNames (extension);

        for (size_t i = 0; i < names.size(); ++i)
        {
            SCOPED_TRACE (i);
            // Through either scheme the parser returns an empty location rather than a partly read
            // one; for patch the malformed part sits in the base.
            EXPECT_TRUE (SampleLocation::fromString ("file://" + names[i]).isEmpty());
            EXPECT_TRUE (SampleLocation::fromString ("patch://" + names[i] + "/a.wav").isEmpty());

            // Built directly, as a caller might: no text form, no display name.
            for (const auto& location : {SampleLocation (SampleLocation::file, {}, names[i]),
                                         SampleLocation (SampleLocation::patch, names[i], "a.wav")})
            {
                // The constructor accepts the bad name, but toString writes nothing. Only file
                // locations are checked for an empty display name, since the patch path "a.wav" is
                // well formed.
                EXPECT_TRUE (location.toString().isEmpty());
                EXPECT_TRUE (location.scheme != SampleLocation::file || location.getDisplayName().isEmpty());
            }
        }
    }
}
