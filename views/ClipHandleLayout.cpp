/*
 * Turns a clip's geometry into pixel rectangles for its grab areas, and maps a pointer position to
 * the zone it would grab. compute places the body, three rows of handles per edge and the fade
 * handles; for a clip that crosses the tape end it also places wrapped copies at the tape start,
 * dropping any that would cover the start handles. hitTestClip recomputes the layout on every call
 * and returns the first zone that matches, in a fixed priority. isOverFadeCurve tests the pointer
 * against the drawn fade shape, using applyFadeCurve.
 */
#include "ClipHandleLayout.h"

#include "engine/FadeCurve.h"

#include <cmath>

namespace
{
    // Lane x for a tape time, after a 15 px margin; toX rounds and truncX truncates. Example: 2.5
    // s at 10 px/s gives 40.
    int toX (float seconds, float pxPerSec) { return (int) std::lround (seconds * pxPerSec) + 15; }
    int truncX (float seconds, float pxPerSec) { return (int) std::trunc (seconds * pxPerSec) + 15; }
} // namespace

ClipHandleLayout ClipHandleLayout::compute (const ClipGeometry& clip, float px, float tapeLength, bool touch)
{
    ClipHandleLayout l;
    l.startX = toX (clip.start, px);
    l.endX = toX (clip.end, px);
    l.tapeEndX = toX (tapeLength, px);
    // The clip end's x after wrapping to the tape start: endX 115 and tapeEndX 100 give 30.
    l.wrapEndX = l.endX - l.tapeEndX + 15;
    // The wrapped handles exist only when the clip straddles the tape end and is narrower than the
    // whole tape.
    l.wraps = l.tapeEndX < l.endX && l.startX < l.tapeEndX && l.endX - l.startX < (int) std::lround (tapeLength * px);

    const int width = l.endX - l.startX;
    const int h = touch ? 18 : 15;
    // On touch, the handles reach into the clip by half of its width beyond 24 px, at most 12 px:
    // width 40 gives an inset of 8 and handles 26 px wide.
    const int inset = touch ? std::min (12, std::max (0, width - 24) / 2) : 0;
    const auto handleW = (float) (h + inset);
    const float fadeW = touch ? 22.0f : 12.0f, fadeH = touch ? 18.0f : 12.0f;

    l.body = {(float) l.startX, 4.0f, (float) width, 59.0f};

    // The wrapped body needs only the straddle; unlike wraps, it does not depend on the clip's
    // length.
    if (l.startX < l.tapeEndX && l.tapeEndX < l.endX)
        l.wrappedBody = {0.0f, 4.0f, (float) l.wrapEndX, 59.0f};

    const auto rows = [handleW] (float x, Rect& top, Rect& middle, Rect& bottom)
    {
        top = {x, 4.0f, handleW, 19.0f};
        middle = {x, 23.0f, handleW, 19.0f};
        bottom = {x, 42.0f, handleW, 21.0f};
    };

    // On both sides the rows reach h px outside the clip and inset px inside it.
    rows ((float) (l.startX - h), l.resizeStartZone, l.loopStartZone, l.repitchStartZone);
    rows ((float) (l.endX - inset), l.resizeEndZone, l.loopEndZone, l.repitchEndZone);

    // The wrapped part's end handles give way to the start handles they would cover.
    const int guardX = l.startX - h - 4;
    // The guard spans the start handles plus 4 px on either side.
    const int guardW = inset + h + 8;

    if (l.wraps)
    {
        const int x = l.wrapEndX - inset;

        // The wrapped end rows are placed only when they lie wholly left or wholly right of the
        // guard; otherwise they stay empty and match nothing.
        if (x + (int) handleW <= guardX || x >= guardX + guardW)
            rows ((float) x, l.wrappedResizeEndZone, l.wrappedLoopEndZone, l.wrappedRepitchEndZone);
    }

    // A clip under 9 px wide gets no fade handles, so those rectangles stay empty and never
    // contain a point.
    if (width < 9)
        return l;

    l.fadeInHandle = {(float) truncX (clip.start + clip.fadeIn, px), 4.0f, fadeW, fadeH};
    // The fade-out handle sits left of where the fade out begins.
    l.fadeOutHandle = {(float) truncX (clip.end - clip.fadeOut, px) - fadeW, 4.0f, fadeW, fadeH};

    const Rect guard ((float) guardX, 4.0f, (float) guardW, 59.0f);
    // A wrapped fade handle must lie both within the clip's overhang past the tape end and before
    // the clip start.
    const float m = std::min (clip.start, clip.end - tapeLength);
    const float fadeInEnd = clip.start + clip.fadeIn;
    const float fadeOutStart = clip.end - clip.fadeOut;

    if (clip.start < tapeLength && tapeLength < fadeInEnd && fadeInEnd - tapeLength <= m)
    {
        const int x = truncX (fadeInEnd - tapeLength, px);
        const Rect r ((float) x, 4.0f, fadeW, fadeH);

        // x >= 15 keeps the handle at or after the tape start; for the fade out, x - 9 leaves room
        // for its 9 px triangle.
        if (x >= 15 && !r.intersects (guard))
            l.wrappedFadeInHandle = r;
    }

    if (clip.start < tapeLength && tapeLength < fadeOutStart && fadeOutStart - tapeLength <= m)
    {
        const int x = truncX (fadeOutStart - tapeLength, px);
        const Rect r ((float) x - fadeW, 4.0f, fadeW, fadeH);

        if (x - 9 >= 15 && !r.intersects (guard))
            l.wrappedFadeOutHandle = r;
    }

    return l;
}

namespace clip_editing
{
    bool isOverFadeCurve (const HitContext& c, juce::Point<float> p, bool fadeIn, bool wrapped)
    {
        const auto& clip = c.clip;
        const float fade = fadeIn ? clip.fadeIn : clip.fadeOut;

        if (!(fade > 0.0f))
            return false;

        float t0 = fadeIn ? clip.start : clip.end - clip.fadeOut;
        float t1 = fadeIn ? clip.start + clip.fadeIn : clip.end;
        float u0 = t0, u1 = t1;

        if (wrapped)
        {
            const float tape = c.tapeLength;

            if (!(clip.start < tape && tape < clip.end))
                return false;

            // Times move into the wrapped copy; the grabbable span is cut at the tape start, at
            // the overhang's end and at the clip start.
            t0 -= tape;
            t1 -= tape;
            u0 = std::max (0.0f, t0);
            u1 = std::min ({t1, clip.end - tape, clip.start});
        }

        const float px = c.pxPerSec;
        const float xa = t0 * px + 15.0f, xb = t1 * px + 15.0f;

        if (!(xb > xa) || p.x < u0 * px + 15.0f || p.x > u1 * px + 15.0f)
            return false;

        // r is the fraction across the fade; for the fade out it is mirrored, so both fades use
        // the same curve function.
        float r = (p.x - xa) / (xb - xa);

        if (!fadeIn)
            r = 1.0f - r;

        const float u = applyFadeCurve (r, fadeIn ? clip.fadeInCurve : clip.fadeOutCurve);
        // The curve runs from y 63 at u = 0 up to y 4 at u = 1, so u = 0.5 lies at y 33.5; the hit
        // tolerance is 12 px for touch and 5 px otherwise.
        return std::abs (p.y - (63.0f - 59.0f * u)) <= (c.touch ? 12.0f : 5.0f);
    }

    namespace
    {
        /** The fade-in or fade-out answer for a pair of fade handles, or none. */
        ClipHitZone pickFade (juce::Rectangle<float> in, juce::Rectangle<float> out, juce::Point<float> p,
                              ClipHitZone inZone, ClipHitZone outZone)
        {
            const bool inIn = in.contains (p), inOut = out.contains (p);

            if (!inIn && !inOut)
                return ClipHitZone::none;

            // When one handle is empty (a narrow clip or a dropped wrapped handle), the other one
            // answers.
            if (in.isEmpty() || out.isEmpty())
                return inIn ? inZone : outZone;

            const auto common = in.getIntersection (out);

            // The overlap, widened by 4 px on each side, grabs both fades together.
            if (!common.isEmpty() && common.withX (common.getX() - 4.0f).withWidth (common.getWidth() + 8.0f).contains (p))
                return ClipHitZone::bothFades;

            const bool exchanged = in.getCentreX() > out.getCentreX();
            // Here the point lies in exactly one handle; if the handles have crossed, the answers
            // swap, so the left handle always grabs the fade in.
            return (inIn != exchanged) ? inZone : outZone;
        }
    } // namespace

    ClipHitZone hitTestClip (const HitContext& c, juce::Point<float> p)
    {
        using Z = ClipHitZone;
        const auto l = ClipHandleLayout::compute (c.clip, c.pxPerSec, c.tapeLength, c.touch);
        const bool loops = c.loopHandlesAvailable;

        // Start-side zones are tested before end-side ones, so where the rows of a narrow clip
        // overlap, the start wins.
        if (loops && l.loopStartZone.contains (p))
            return Z::loopStart;
        if (l.resizeStartZone.contains (p))
            return Z::startEdge;
        // While the clip crosses the tape end, the top row left of the lane margin also grabs the
        // start edge.
        if (l.startX < l.tapeEndX && l.tapeEndX < l.endX && p.x < 15.0f && p.y >= 4.0f && p.y <= 22.0f)
            return Z::startEdge;
        if (l.repitchStartZone.contains (p))
            return Z::repitchStart;
        if (loops && l.loopEndZone.contains (p))
            return Z::loopEnd;
        if (loops && l.wrappedLoopEndZone.contains (p))
            return Z::wrappedLoopEnd;
        if (l.resizeEndZone.contains (p))
            return Z::endEdge;
        if (l.wrappedResizeEndZone.contains (p))
            return Z::wrappedEndEdge;
        if (l.repitchEndZone.contains (p))
            return Z::repitchEnd;
        if (l.wrappedRepitchEndZone.contains (p))
            return Z::wrappedRepitchEnd;

        if (const auto z = pickFade (l.fadeInHandle, l.fadeOutHandle, p, Z::fadeIn, Z::fadeOut); z != Z::none)
            return z;
        if (const auto z = pickFade (l.wrappedFadeInHandle, l.wrappedFadeOutHandle, p, Z::wrappedFadeIn, Z::wrappedFadeOut); z != Z::none)
            return z;

        // The curves are tested only after every handle, and before the body.
        if (isOverFadeCurve (c, p, true, false))
            return Z::fadeInCurve;
        if (isOverFadeCurve (c, p, false, false))
            return Z::fadeOutCurve;
        if (isOverFadeCurve (c, p, true, true))
            return Z::wrappedFadeInCurve;
        if (isOverFadeCurve (c, p, false, true))
            return Z::wrappedFadeOutCurve;

        if (l.body.contains (p) || l.wrappedBody.contains (p))
            return Z::body;

        return Z::none;
    }
} // namespace clip_editing
