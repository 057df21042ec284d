#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VornakiteAudioProcessor;

/** Finding the cassette's picture for an artwork location:
    "preset://N" (1 to 15; any other number gives the first), "file://path",
    "patch://cassette-path/entry" and "pack://id/.../name". User pictures must
    be 442 x 282; their transparent parts show the second built-in artwork.
    Only files and entries of at most 8 MB whose header declares 442 x 282 are
    decoded, so a shared cassette cannot exhaust memory with a huge picture.

    Thread contract: message thread only.
*/
namespace CassetteArtwork
{
    constexpr int width = 442;
    constexpr int height = 282;
    constexpr juce::int64 maxBytes = 8 * 1024 * 1024;

    /** The built-in artwork N (1 to 15). */
    juce::Image getBuiltIn (int number);

    /** A 442 x 282 image over the second built-in artwork; invalid for any other size. */
    juce::Image composeCustomArtwork (const juce::Image& image);

    /** Decodes a picture of the right size from a stream of at most 8 MB; an
        invalid image otherwise (the header is read first). */
    juce::Image decodeBounded (juce::InputStream& stream);

    /** The picture for a location; the first built-in artwork when it cannot be had. */
    juce::Image load (VornakiteAudioProcessor& processor, const juce::String& location);
} // namespace CassetteArtwork
