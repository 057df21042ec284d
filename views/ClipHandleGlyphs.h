#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The handle glyphs a lane draws at a clip's edges and fades, in lane
    coordinates, relative to the edge's x. Message thread (they paint). */
namespace ClipHandleGlyphs
{
    /** The fade handle: a triangle hanging from the top of the clip body
        (right of x for a fade in, left of x for a fade out). */
    void drawFade (juce::Graphics& g, float x, bool fadeIn);

    /** The three edge handles: resize/loop (top row), loop trim (middle row,
        only when the loop handles are available) and the repitch grip
        (bottom row). side is -1 at the clip's start, +1 at its end. */
    void drawEdge (juce::Graphics& g, float x, int side, bool loopHandles);
} // namespace ClipHandleGlyphs
