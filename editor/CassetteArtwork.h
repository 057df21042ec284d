#pragma once

#include "common/OutsideImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

class VornakiteAudioProcessor;

/** Finding the cassette's picture for an artwork location:
    "preset://N" (N clamped to 1 to 15, see PresetArtwork), "file://path",
    "patch://cassette-path/entry" and "pack://id/.../name". User pictures must
    be 442 x 282; their transparent parts show the second built-in artwork.
    User pictures are decoded by OutsideImage (PNG or JPEG of at most 8 MB
    whose header declares at most 442 x 282, a JPEG of at most
    OutsideImage::maxScans scans), so a shared cassette can neither exhaust
    memory with a huge picture, keep the editor busy with a small one, nor
    reach an unsafe decoder.

    Thread contract: message thread only.
*/
namespace CassetteArtwork
{
    constexpr int width = 442;
    constexpr int height = 282;
    constexpr juce::int64 maxBytes = 8 * 1024 * 1024;
    static_assert (OutsideImage::artwork.maxWidth == width && OutsideImage::artwork.maxHeight == height && OutsideImage::artwork.maxBytes == (size_t) maxBytes);

    /** The built-in artwork N (1 to 15). */
    juce::Image getBuiltIn (int number);

    /** A 442 x 282 image over the second built-in artwork; invalid for any other size. */
    juce::Image composeCustomArtwork (const juce::Image& image);

    /** Decodes a 442 x 282 PNG or JPEG from a stream of at most 8 MB; an
        invalid image otherwise (the declared size is checked first). */
    juce::Image decodeBounded (juce::InputStream& stream);

    /** The picture for a location; the first built-in artwork when it cannot be had. */
    juce::Image load (VornakiteAudioProcessor& processor, const juce::String& location);
} // namespace CassetteArtwork
