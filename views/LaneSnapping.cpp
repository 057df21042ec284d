/*
 * Snaps the drag delta of a clip in a lane: each snap method tries its targets in a fixed order
 * and returns the delta that puts the edge on the first target in reach, or the raw delta when
 * none is. Every distance is measured in pixels through Context::pxPerSec. snapMove alone carries
 * state between events: previousStart, to notice the clip crossing tape time 0 or the tape end,
 * and the sticky hold at 0. prepareRepitchTargets must run before snapRepitchStart or
 * snapRepitchEnd, which only read the stored targets; beginMove seeds previousStart so the first
 * move event can already detect a crossing.
 */
#include "LaneSnapping.h"

#include <cmath>

namespace
{
    // Reach of an ordinary snap target; the sticky hold at tape time 0 reaches twice as far, and
    // the period grid is used only when one period spans at least gridPixels.
    constexpr float targetPixels = 10.0f;
    constexpr float stickyPixels = 20.0f;
    constexpr float gridPixels = 20.0f;

    // Example: pxPerSec 50, x 1.1 and target 1.0 give 5 px, which is under 10, so x is near.
    bool near (float x, float target, const LaneSnapping::Context& c)
    {
        return std::abs (x - target) * c.pxPerSec < targetPixels;
    }

    /** The play head lies (within half a pixel) on a multiple of the tape length. */
    bool isPlayHeadAtBoundary (const LaneSnapping::Context& c)
    {
        // The distance to the nearer boundary is the smaller of m and tapeLength - m; e.g.
        // tapeLength 8, playHead 16.005 and pxPerSec 50 give 0.25 px, a boundary.
        const auto m = (float) clip_editing::positiveModulo (c.playHead, c.tapeLength);
        return c.tapeLength > 0.0f && std::min (m, c.tapeLength - m) * c.pxPerSec < 0.5f;
    }
} // namespace

void LaneSnapping::reset() noexcept
{
    stickySnapActive = false;
    hasPreviousStart = false;
}

void LaneSnapping::beginMove (float start) noexcept
{
    hasPreviousStart = true;
    previousStart = start;
}

void LaneSnapping::prepareRepitchTargets (bool startSide, const ClipGeometry& g)
{
    const float srcLen = g.sourceLength();
    // Targets are measured from the edge that stays put: a clip length of half, one and two source
    // lengths.
    repitchSnapTargets = startSide ? std::vector<float>{g.end - srcLen / 2.0f, g.end - srcLen, g.end - 2.0f * srcLen}
                                   : std::vector<float>{g.start + srcLen / 2.0f, g.start + srcLen, g.start + 2.0f * srcLen};
}

bool LaneSnapping::snapToPeriodGrid (float base, float& delta, const Context& c)
{
    const float period = c.period;

    // The negated comparison also rejects a NaN, zero or negative period; e.g. period 0.25 s at
    // 100 px/s spans 25 px, so the grid is used.
    if (!(period * c.pxPerSec >= gridPixels) || !std::isfinite (period))
        return false;

    const float d = base + delta;
    const auto m = (float) clip_editing::positiveModulo (d, period);
    // Signed pixel distance to the nearest multiple: the upper half of the period folds to a
    // negative value; e.g. period 1, d 2.95 and pxPerSec 100 give m 0.95, so distance is -5 px and
    // d becomes 3.
    const float distance = (m > period / 2.0f ? m - period : m) * c.pxPerSec;

    if (std::abs (distance) >= targetPixels)
        return false;

    delta = d - distance / c.pxPerSec - base;
    return true;
}

bool LaneSnapping::snapToTapeGrid (float base, float& delta, const Context& c)
{
    if (!(c.tapeLength > 0.0f))
        return false;

    // Index of the nearest repeat; e.g. tapeLength 8, playHead 1 and base + delta 17.1 give k = 2
    // and target 17.
    const float k = std::round ((base + delta - c.playHead) / c.tapeLength);
    const float target = k * c.tapeLength + c.playHead;

    if (std::abs (base + delta - target) * c.pxPerSec >= targetPixels)
        return false;

    delta = target - base;
    return true;
}

float LaneSnapping::snapMove (float delta, float rel, const Context& c, ClipGeometry& g, float& mouseDownX)
{
    const float tape = c.tapeLength;
    const float ns = g.start + delta;
    // The previous start is read before previousStart is overwritten, so each event compares
    // against the one before it.
    const float prev = previousStart;
    const bool prevValid = hasPreviousStart;
    previousStart = ns;
    hasPreviousStart = true;
    const bool atBoundary = isPlayHeadAtBoundary (c);

    // While sticky, the clip stays at 0 until the start is 20 px away from it; then normal
    // snapping resumes on the same event.
    if (stickySnapActive)
    {
        if (std::abs (ns - stickySnapPosition) * c.pxPerSec < stickyPixels)
            return stickySnapPosition - g.start;

        stickySnapActive = false;
    }

    if (prevValid)
    {
        // The second form catches a start that sat exactly on 0, as after the sticky hold, and now
        // goes below it. The end crossing counts only while rel is negative.
        const bool crossedZero = (prev > 0.0f && ns <= 0.0f) || (prev == 0.0f && ns < 0.0f);
        const bool crossedEnd = rel < 0.0f && ((prev < tape && ns >= tape) || (prev == tape && ns > tape));

        // Moving the press point absorbs the overshoot: the clip holds at 0
        // until the pointer has gone 20 px further.
        if (crossedZero)
            mouseDownX += ns * c.pxPerSec;
        else if (crossedEnd)
            mouseDownX += (ns - tape) * c.pxPerSec;

        // The clip that crossed the end is brought back one tape length, so the returned -g.start
        // puts its start at 0.
        if (crossedEnd)
            g.shift (-tape);

        if (crossedZero || crossedEnd)
        {
            stickySnapActive = true;
            stickySnapPosition = 0.0f;
            // With previousStart at 0, continuing below 0 later counts as a crossing again.
            previousStart = 0.0f;
            return -g.start;
        }
    }

    const float s = g.start, e = g.end;

    // The end on the tape end wins over every other target.
    if (near (e + delta, tape, c))
        return tape - e;

    // Play-head targets are off while the tape moves, and when the play head sits on a tape
    // boundary.
    const bool playHeadTargets = !c.tapeMoving && !atBoundary;

    if (playHeadTargets)
    {
        if (float d = delta; snapToTapeGrid (e, d, c))
            return d;

        if (near (ns, c.playHead, c))
            return c.playHead - s;
    }

    const float period = c.period;

    if (period * c.pxPerSec > gridPixels && std::isfinite (period))
    {
        // First cycle boundary at or after s, aligned with the offset; e.g. s 2, offset 0.5 and
        // period 1 give 2.5, then 3.5, until e.
        for (double cycle = s + clip_editing::positiveModulo ((double) g.offset - s, period); cycle < e; cycle += period)
        {
            const auto b = (float) cycle;

            // A boundary within half a pixel of the start does not snap to the tape end.
            if (std::abs (b - s) * c.pxPerSec >= 0.5f && near (b + delta, tape, c))
                return tape - b;

            if (playHeadTargets && near (b + delta, c.playHead, c))
                return c.playHead - b;
        }
    }

    return delta;
}

float LaneSnapping::snapResizeStart (float delta, const Context& c, const ClipGeometry& g) const
{
    const float ns = g.start + delta;

    if (near (ns, 0.0f, c))
        return -g.start;

    // Grid aligned with the clip's offset; rejected when the clip would be shorter than 0.01 s.
    if (float d = delta; snapToPeriodGrid (g.start - g.offset, d, c) && g.end - (g.start + d) >= 0.01f)
        return d;

    // The start at which the clip is one tape length plus 5 ms long.
    if (const float t = g.end - c.tapeLength - 0.005f; near (ns, t, c))
        return t - g.start;

    if (!c.tapeMoving && near (ns, c.playHead, c))
        return c.playHead - g.start;

    return delta;
}

float LaneSnapping::snapResizeEnd (float delta, const Context& c, const ClipGeometry& g) const
{
    const float ne = g.end + delta;

    if (float d = delta; snapToPeriodGrid (g.end - g.offset, d, c) && (g.end + d) - g.start >= 0.01f)
        return d;

    // The end at which the clip is one tape length plus 5 ms long.
    if (const float t = c.tapeLength + g.start + 0.005f; near (ne, t, c))
        return t - g.end;

    if (near (ne, c.tapeLength, c))
        return c.tapeLength - g.end;

    if (float d = delta; !c.tapeMoving && snapToTapeGrid (g.end, d, c))
        return d;

    return delta;
}

float LaneSnapping::snapTrimLoopStart (float delta, const Context& c, const ClipGeometry& g) const
{
    if (!c.tapeMoving && near (g.start + delta, c.playHead, c))
        return c.playHead - g.start;

    return delta;
}

float LaneSnapping::snapTrimLoopEnd (float delta, const Context& c, const ClipGeometry& g) const
{
    // A loop trim end snaps only to the play head and its repeats, and only while the tape is
    // stopped.
    if (float d = delta; !c.tapeMoving && snapToTapeGrid (g.end, d, c))
        return d;

    return delta;
}

float LaneSnapping::snapRepitchStart (float delta, const Context& c, const ClipGeometry& g) const
{
    const float ns = g.start + delta;

    // Repitch targets come first, before the tape-length and play-head targets.
    for (const float v : repitchSnapTargets)
        if (near (ns, v, c))
            return v - g.start;

    if (const float t = g.end - c.tapeLength - 0.005f; near (ns, t, c))
        return t - g.start;

    if (!c.tapeMoving && near (ns, c.playHead, c))
        return c.playHead - g.start;

    return delta;
}

float LaneSnapping::snapRepitchEnd (float delta, const Context& c, const ClipGeometry& g) const
{
    const float ne = g.end + delta;

    for (const float v : repitchSnapTargets)
        if (near (ne, v, c))
            return v - g.end;

    if (near (ne, c.tapeLength, c))
        return c.tapeLength - g.end;

    if (const float t = c.tapeLength + g.start + 0.005f; near (ne, t, c))
        return t - g.end;

    if (float d = delta; !c.tapeMoving && snapToTapeGrid (g.end, d, c))
        return d;

    return delta;
}
