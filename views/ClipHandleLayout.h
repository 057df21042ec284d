#pragma once

#include "ClipGeometry.h"

#include <juce_graphics/juce_graphics.h>

/** What a press on a clip would grab, from the hit test of a lane. */
enum class ClipHitZone
{
    none = 0,
    body,
    startEdge,
    endEdge,
    wrappedEndEdge,
    loopStart,
    loopEnd,
    wrappedLoopEnd,
    repitchStart,
    repitchEnd,
    wrappedRepitchEnd,
    bothFades,
    fadeIn,
    fadeOut,
    wrappedFadeIn,
    wrappedFadeOut,
    fadeInCurve,
    fadeOutCurve,
    wrappedFadeInCurve,
    wrappedFadeOutCurve
};

/** The grab areas of a clip in lane coordinates (x = 15 + t * pxPerSec), for
    the pointer's hit test. Edges have three rows: resize (top), loop trim
    (middle) and repitch (bottom). A clip that runs past the tape end on a
    circular tape has a wrapped part at the tape start with its own end-side
    rows and fade handles. Touch input gets bigger areas.

    Thread contract: plain value and pure functions; any thread.
*/
struct ClipHandleLayout
{
    using Rect = juce::Rectangle<float>;

    int startX = 0, endX = 0, tapeEndX = 0, wrapEndX = 0;
    bool wraps = false;

    Rect body, wrappedBody;
    Rect resizeStartZone, loopStartZone, repitchStartZone;
    Rect resizeEndZone, loopEndZone, repitchEndZone;
    Rect wrappedResizeEndZone, wrappedLoopEndZone, wrappedRepitchEndZone;
    Rect fadeInHandle, fadeOutHandle, wrappedFadeInHandle, wrappedFadeOutHandle;

    /** The layout of `clip` at `pxPerSec` on a tape of `tapeLength` seconds. */
    static ClipHandleLayout compute (const ClipGeometry& clip, float pxPerSec, float tapeLength, bool touch);
};

namespace clip_editing
{
    /** Everything the hit test needs besides the pointer. */
    struct HitContext
    {
        ClipGeometry clip;
        float pxPerSec = 1.0f;
        float tapeLength = 900.0f;
        bool touch = false;
        bool loopHandlesAvailable = false;
    };

    /** The zone under `p`; the first match wins (the edges, then the fade
        handles, the fade curves and the body). */
    ClipHitZone hitTestClip (const HitContext& context, juce::Point<float> p);

    /** Whether `p` lies on the drawn curve of the fade in (or out), or of its
        copy in the wrapped part. */
    bool isOverFadeCurve (const HitContext& context, juce::Point<float> p, bool fadeIn, bool wrapped);
} // namespace clip_editing
