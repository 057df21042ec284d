#pragma once

#include <juce_graphics/juce_graphics.h>

/** The typefaces compiled into the program: Liberation Sans (regular and
    bold), which stands in for "Arial" and "Helvetica", and DSEG14 Classic, the
    deck's segment-display face.

    Each call makes a new typeface from the embedded font data: callers keep
    what they need. Nothing here touches the desktop, so tools without a
    display may use it.

    Thread contract: safe on any thread.
*/
struct EmbeddedTypefaces
{
    /** The name under which views ask for the display face. */
    static constexpr const char* displayFontName = "DSEG14 Classic";

    static juce::Typeface::Ptr createSans (bool bold);
    static juce::Typeface::Ptr createDisplay();

    /** A font of the display face at the given height. */
    static juce::Font makeDisplayFont (float height);
};
