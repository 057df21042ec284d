#pragma once

#include <juce_core/juce_core.h>

/**
    Where a clip's sample comes from: a file, an entry of a cassette or patch
    archive, or a sample inside an installed pack.

    Text form: scheme word, "://", the base, a "/" when there is a base, then
    the path ("file:///home/me/kick.wav", "file://C:\Samples\kick.wav",
    "patch:///home/me/Mine.cassette/kick.wav", "pack://p42/Drums/kick.wav").
    The modification time is not part of the text. Absolute POSIX paths keep
    their leading "/" so they read back unchanged; the older text without it
    ("file://home/a.wav") still reads as the absolute path /home/a.wav.

    Safe on any text: text that is not strict UTF-8 (common/StrictUtf8) reads
    as the empty location, and a location holding such text has no text form
    and no display name.

    Thread contract: a plain value type; not thread-safe, copy it across threads.
*/
class SampleLocation
{
public:
    enum Scheme
    {
        none = 0,
        file = 1,
        patch = 2,
        pack = 3
    };

    SampleLocation() = default;
    SampleLocation (int scheme, juce::String base, juce::String path, juce::Time modificationTime = {});

    static SampleLocation makeEmpty();

    /** The text form (see class comment); empty for scheme none. */
    juce::String toString() const;

    /** Parses the text form. Never fails: unknown text gives scheme none. */
    static SampleLocation fromString (const juce::String& text);

    /** The name shown for the sample: the last path element without its extension. */
    juce::String getDisplayName() const;

    bool isEmpty() const noexcept { return scheme == none; }

    /** True when all four fields are equal. */
    bool operator== (const SampleLocation& other) const;
    bool operator!= (const SampleLocation& other) const { return !operator== (other); }

    int scheme = none;
    juce::String base;
    juce::String path;
    juce::Time modificationTime;
};
