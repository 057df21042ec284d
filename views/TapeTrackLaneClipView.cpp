/*
 * Paints a lane's clip into a cached child view. paint first gathers the track, transport and
 * editor values into one Frame, then draws layers in a fixed order: body, wrapped part, waveform
 * cycles, the part past the tape end, fades, busy shade, whole-tape lines, loop markers and
 * handles. A tape time t lands at lane x = t * pxPerSec + 15, and the origin is shifted by the
 * view's x so every helper draws in lane coordinates. A clip that starts before the tape length L
 * and ends after it is drawn twice: in place, and shifted back by L at the tape start.
 */
#include "TapeTrackLaneClipView.h"

#include "ClipHandleGlyphs.h"
#include "TapeEditor.h"

#include "core/VornakiteAudioProcessor.h"
#include "engine/FadeCurve.h"

#include <cmath>

namespace
{
    // One colour is shared by the fade fills, the part beyond the tape end and the loop markers.
    const juce::Colour green (0xFF64A45B);

    /** x modulo m in [0, m); m > 0. */
    double positiveModulo (double x, double m)
    {
        // fmod keeps the sign of x, so a negative remainder is lifted by m; x = -1 with m = 4
        // gives fmod -1 and returns 3.
        const double r = std::fmod (x, m);
        return r < 0.0 ? r + m : r;
    }

    // lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    int roundToPixel (double x) { return (int) std::lround (x); }
} // namespace

// Every helper reads from this one snapshot, so a paint never mixes track values from different
// moments. s, e and o are the clip's start, end and offset in tape seconds; x0 and x1 are its
// pixel edges and w its width; vx and vw are this view's position and width in lane coordinates.
struct TapeTrackLane::ClipView::Frame
{
    std::shared_ptr<juce::AudioThumbnail> thumbnail;
    double px = 1.0;
    double s = 0.0, e = 0.0, o = 0.0, pitch = 1.0;
    double loopStart = 0.0, loopEnd = 0.0, fadeIn = 0.0, fadeOut = 0.0;
    float fadeInCurve = 0.5f, fadeOutCurve = 0.5f;
    double L = 900.0; // effective tape length
    double P = 0.0;   // loop period in tape seconds
    double loopStartInThumbnail = 0.0;
    double T = 0.0; // the overview's length in seconds
    int H = 0, y0 = 0, bodyH = 0;
    int x0 = 0, w = 0, x1 = 0, tapeEndX = 0;
    int vx = 0, vw = 0;
    double tL = 0.0, tR = 0.0; // the visible time range, 2 px beyond each side
    bool showHandles = false;
};

TapeTrackLane::ClipView::ClipView (TapeTrackLane& owner)
    : HMComponent ("ClipView")
    , lane (owner)
{
    // The view takes no clicks; the lane underneath does all hit testing and dragging.
    setInterceptsMouseClicks (false, false);
    // The cached image is redrawn only when this view is repainted, so any clip change must
    // repaint this view to show.
    setBufferedToImage (true);
}

// The progress bar belongs to the lane but is sized to cover this whole view.
void TapeTrackLane::ClipView::resized() { lane.progressBar.setBounds (getLocalBounds()); }

void TapeTrackLane::ClipView::paint (juce::Graphics& g)
{
    auto& clipTrack = *lane.track;
    Frame f;
    f.thumbnail = lane.getThumbnail();
    f.H = lane.getHeight();
    // The body is 8 px shorter than the lane and centred; H = 60 gives bodyH 52 and y0 = 30 - 26 =
    // 4.
    f.bodyH = f.H - 8;
    f.y0 = f.H / 2 - f.bodyH / 2;
    auto* editor = lane.findParentComponentOfClass<TapeEditor>();

    // Nothing is drawn without a named sample, a positive playback duration, a thumbnail with
    // length and channels, room for the body, an editor with a positive scale and a viewport. The
    // negated comparisons also reject NaN.
    if (clipTrack.getLocationDisplayName().isEmpty() || !(clipTrack.getPlaybackDuration() > 0.0f) || f.thumbnail == nullptr || !(f.thumbnail->getTotalLength() > 0.0) || f.thumbnail->getNumChannels() <= 0 || f.bodyH < 1 || editor == nullptr || !(editor->getPxPerSec() > 0.0f) || lane.getViewport() == nullptr)
        return;

    f.px = editor->getPxPerSec();
    f.s = clipTrack.getStart();
    f.e = clipTrack.getEnd();

    if (!(f.e > f.s))
        return;

    f.o = clipTrack.getOffset();
    f.pitch = clipTrack.getPitch();
    f.loopStart = clipTrack.getSourceLoopStart();
    f.loopEnd = clipTrack.getSourceLoopEnd();
    f.fadeIn = clipTrack.getFadeIn();
    f.fadeOut = clipTrack.getFadeOut();
    f.fadeInCurve = clipTrack.getFadeInCurve();
    f.fadeOutCurve = clipTrack.getFadeOutCurve();
    f.L = lane.processor.getTransport().getEffectiveTapeLength();
    f.T = f.thumbnail->getTotalLength();
    // P is one loop cycle's length on tape: the source loop length divided by pitch, so a 2 s loop
    // at pitch 0.5 gives 4 s. Without a loop region or a positive pitch, the playback duration is
    // used.
    f.P = (f.loopEnd - f.loopStart > 0.0 && f.pitch > 0.0) ? (f.loopEnd - f.loopStart) / f.pitch : (double) clipTrack.getPlaybackDuration();
    // The thumbnail of a reversed sample is mirrored, so the loop start is measured from the
    // sample's end. A 10 s sample with loop end 7 gives 3; the result is clamped at 0.
    f.loopStartInThumbnail = clipTrack.isReversed() ? std::max ((double) clipTrack.getSampleLengthInSeconds() - f.loopEnd, 0.0) : f.loopStart;
    f.vx = getX();
    f.vw = getWidth();
    f.x0 = roundToPixel (f.s * f.px) + 15;
    // The width comes from the rounded end, so abutting clips share an edge pixel; it is at least
    // 1 px for very short clips.
    f.w = std::max (1, roundToPixel (f.e * f.px) + 15 - f.x0);
    f.x1 = f.x0 + f.w;
    f.tapeEndX = roundToPixel (f.L * f.px) + 15;
    // Inverting x = t * px + 15 at x = vx - 2 and x = vx + vw + 2 gives these visible times.
    f.tL = (f.vx - 17) / f.px;
    f.tR = (f.vx + f.vw - 13) / f.px;
    f.showHandles = lane.areHandlesShown();

    // Everything below is in lane coordinates.
    g.setOrigin (-f.vx, 0);
    // Maps two lane x values to a rectangle over the body's full height.
    const auto band = [&f] (double left, double right)
    { return juce::Rectangle<float> ((float) left, (float) f.y0, (float) (right - left), (float) f.bodyH); };

    // The body.
    if (f.x0 <= f.vx + f.vw && f.x1 >= f.vx)
    {
        g.setColour (juce::Colours::black.withAlpha (0.15f));
        // Clamped to 2 px beyond each visible edge, so the filled rectangle stays near the view's
        // size however wide the clip is.
        g.fillRect (band (std::max (f.x0, f.vx - 2), std::min (f.x1, f.vx + f.vw + 2)));
    }

    // The part that wraps round to the tape start.
    const bool wraps = f.s < f.L && f.L < f.e;
    // Stays empty unless the wrapped part is on screen; the wrapped fades below are drawn only
    // when it is not empty.
    juce::Rectangle<float> wrappedArea;

    if (wraps)
    {
        // xm is the wrapped part's right edge: the overflow past the tape end, but never past the
        // clip's own start. With px 10, L 60, s 50 and e 70, x1 = 715 and the tape end is at 615,
        // so xm = 15 + min(100, 500) = 115.
        const double xm = 15.0 + std::min (f.x1 - (f.L * f.px + 15.0), f.x0 - 15.0);

        if (xm > f.vx)
        {
            wrappedArea = band (std::max (15, f.vx), std::min (xm, (double) (f.vx + f.vw - 2)));
            g.setColour (juce::Colours::black.withAlpha (0.15f));
            g.fillRect (wrappedArea);
        }
    }

    // The waveform sits 4 px inside the body at top and bottom.
    const float waveTop = (float) (f.y0 + 4), waveHeight = (float) (f.bodyH - 8);

    {
        // The visible stretch of [s, e]. Passing the offset o makes the cycle cuts fall where the
        // clip's loop boundaries are.
        const double a = std::max (f.tL, f.s), b = std::min (f.tR, f.e);

        if (a <= f.tR && f.tL <= b)
            drawWaveform (g, f, {a, b, f.o, waveTop, waveHeight});
    }

    // Beyond the tape end.
    if (f.e > f.L)
    {
        // The green overlay runs from the later of the clip start and the tape end to the clip's
        // right edge.
        const int from = roundToPixel (std::max (f.s, f.L) * f.px) + 15;
        g.setColour (green.withAlpha (0.5f));
        g.fillRect (band (from, f.x1));
    }

    // Fades: filled up to the tape end, their curves over the whole clip.
    {
        // The fade fill stops at the tape end. The curve lines span the whole clip, and are drawn
        // only while handles show.
        const auto limit = band (f.x0, std::min (f.tapeEndX, f.x1));
        const auto curveArea = f.showHandles ? band (f.x0, f.x1) : juce::Rectangle<float>();
        // The fade-in runs from s to s + fadeIn, capped at e; the fade-out runs from e - fadeOut,
        // floored at s, to e.
        drawFade (g, f, f.s, std::min (f.s + f.fadeIn, f.e), true, f.fadeInCurve, limit, curveArea);
        drawFade (g, f, std::max (f.e - f.fadeOut, f.s), f.e, false, f.fadeOutCurve, limit, curveArea);
    }

    if (wraps)
    {
        // The wrapped part covers times 0 to e - L, capped at s so that a clip longer than the
        // tape stops where it begins.
        const double wrappedEnd = std::min (f.s, f.e - f.L);
        const double a = std::max (0.0, f.tL), b = std::min (wrappedEnd, f.tR);

        if (a < b && f.tL <= wrappedEnd)
            drawWaveform (g, f, {a, b, f.o - f.L, waveTop, waveHeight});

        if (!wrappedArea.isEmpty())
        {
            const auto curveArea = f.showHandles ? wrappedArea : juce::Rectangle<float>();
            // The fades are shifted back by L to line up at the tape start, then clipped to the
            // wrapped area.
            drawFade (g, f, f.s - f.L, std::min (f.s + f.fadeIn, f.e) - f.L, true, f.fadeInCurve, wrappedArea, curveArea);
            drawFade (g, f, std::max (f.e - f.fadeOut, f.s) - f.L, f.e - f.L, false, f.fadeOutCurve, wrappedArea, curveArea);
        }
    }

    // A faint shade over the clip while its thumbnail is being built.
    if (lane.isThumbnailBusy())
    {
        g.setColour (juce::Colours::black.withAlpha (0.06f));
        g.fillRect (f.x0, f.y0, f.w, f.bodyH);
    }

    // A clip of a whole tape length or more: a line at its start, and while
    // an edge is dragged a fainter one where its wrapped part ends.
    if (f.e - f.s >= f.L - 0.0001 && f.s < f.L && roundToPixel (std::min (f.s, f.e - f.L) * f.px) + 15 > 15)
    {
        // Reached only for a clip at least one tape length long (within a small tolerance) that
        // starts before L and whose wrapped end falls right of x = 15.
        g.setColour (juce::Colours::black.withMultipliedAlpha (0.67f));
        g.fillRect (band (f.x0, f.x0 + 1));

        const auto mode = lane.getDragMode();
        const bool edgeDrag = mode == DragMode::resizeStart || mode == DragMode::resizeEnd || mode == DragMode::trimLoopStart || mode == DragMode::trimLoopEnd || mode == DragMode::repitchStart || mode == DragMode::repitchEnd;

        if (edgeDrag)
        {
            // This is the x of e - L, where the wrapped part ends.
            const int x = roundToPixel ((f.e - f.L) * f.px) + 15;
            g.setColour (juce::Colours::black.withMultipliedAlpha (0.17f));
            g.fillRect (band (x, x + 1));
        }
    }

    // Cycle markers over the visible clip. The wrapped call uses the offset shifted by L, so its
    // markers continue the same cycles.
    drawLoopMarkers (g, f, std::max (f.tL, f.s), std::min (f.tR, f.e), f.o);

    if (wraps)
        drawLoopMarkers (g, f, std::max (0.0, f.tL), std::min (std::min (f.s, f.e - f.L), f.tR), f.o - f.L);

    if (f.showHandles)
        drawHandles (g, f);
}

void TapeTrackLane::ClipView::drawWaveform (juce::Graphics& g, const Frame& f, const WaveformRange& r) const
{
    const double P = f.P, px = f.px, pitch = f.pitch, T = f.T;

    // Non-finite inputs, an empty range, a zero scale, a period of a microsecond or less, or a
    // sub-pixel height draw nothing. The period check also bounds the cut loop below.
    if (!std::isfinite (r.t0) || !std::isfinite (r.t1) || !std::isfinite (r.offset) || !std::isfinite (P) || !(r.t0 < r.t1) || !(px > 0.0) || !(P > 0.000001) || r.height < 1.0f || !std::isfinite (pitch))
        return;

    g.setColour (juce::Colours::black.withAlpha (0.6f));

    // Each piece maps tape times [ta, tb] to pixel columns and draws the thumbnail between two
    // source times, ordered and clamped to [0, T].
    const auto drawPiece = [&] (double ta, double tb, double sourceStart, double sourceEnd)
    {
        const int x = roundToPixel (ta * px) + 15;
        // Both ends are rounded separately, so consecutive pieces abut with neither gaps nor
        // overlaps.
        const int width = roundToPixel (tb * px) - roundToPixel (ta * px);

        if (width < 1)
            return;

        double from = juce::jlimit (0.0, T, std::min (sourceStart, sourceEnd));
        double to = juce::jlimit (0.0, T, std::max (sourceStart, sourceEnd));

        if (to - from > 0.000001)
            f.thumbnail->drawChannels (g, {x, juce::roundToInt (r.top), width, juce::roundToInt (r.height)}, from, to, 1.0f);
    };

    // A cycle narrower than a pixel: the range as one piece showing the loop.
    if (P * px < 1.0)
    {
        // When cycles are narrower than a pixel, the whole range shows one loop's source span,
        // stretched.
        drawPiece (r.t0, r.t1, f.loopStartInThumbnail, f.loopStartInThumbnail + (f.loopEnd - f.loopStart));
        return;
    }

    const double phase = positiveModulo (r.offset, P);
    // The first cut after t0 lies on the grid phase + n * P. ceil can land one period too far:
    // with P 4, phase 3.9 and t0 8.1, ceil gives 15.9, which is beyond 12.1 and so drops to 11.9.
    double firstCut = phase + P * std::ceil (r.t0 / P);

    if (firstCut > r.t0 + P)
        firstCut -= P;

    // Cuts are counted, never accumulated, so no stored value can stall this.
    double k = 0.0;
    double ta = r.t0;

    while (ta < r.t1)
    {
        // k only grows until the next cut lies beyond ta.
        while (firstCut + k * P <= ta)
            k += 1.0;

        double tb = std::min (firstCut + k * P, r.t1);

        // If rounding leaves no progress, the step falls back to one pixel's worth of time; the
        // next check stops the loop at t1.
        if (!(tb > ta))
            tb = std::min (ta + 1.0 / px, r.t1);

        if (!(tb > ta))
            break;

        if (tb - ta > 0.000001)
        {
            // The cycle position picks the source time: the thumbnail loop start plus pitch *
            // inCycle. With P 4, pitch 0.5, offset 1 and ta 6, inCycle is 1 and the piece starts
            // 0.5 s into the loop. Positions within 0.0001 of a cut snap to the loop start.
            const double inCycle = positiveModulo (ta - r.offset, P);
            const bool onBoundary = inCycle < 0.0001 || P - inCycle < 0.0001;
            const double sourceStart = f.loopStartInThumbnail + (onBoundary ? 0.0 : pitch * inCycle);
            drawPiece (ta, tb, sourceStart, sourceStart + (tb - ta) * pitch);
        }

        ta = tb;
    }
}

void TapeTrackLane::ClipView::drawFade (juce::Graphics& g, const Frame& f, double t0, double t1, bool fadeIn, float curve,
                                        juce::Rectangle<float> limit, juce::Rectangle<float> curveArea) const
{
    if (!(t0 < t1))
        return;

    const float xa = (float) (t0 * f.px + 15.0), xb = (float) (t1 * f.px + 15.0);
    const float top = (float) f.y0, bottom = (float) (f.y0 + f.bodyH);

    juce::Path line;

    // This traces 25 points from xb back to xa. For a fade-in the gain is G, for a fade-out 1 - G,
    // and each is shaped by applyFadeCurve and raised that far above the body's bottom.
    for (int n = 24; n >= 0; --n)
    {
        const float G = (float) n / 24.0f;
        const float r = fadeIn ? G : 1.0f - G;
        const juce::Point<float> p (xa + (xb - xa) * G, bottom - applyFadeCurve (r, curve) * (float) f.bodyH);

        if (n == 24)
            line.startNewSubPath (p);
        else
            line.lineTo (p);
    }

    // The top edge runs xa to xb and then down along the curve back to xa, so the closed region is
    // the area above the curve.
    juce::Path region;
    region.startNewSubPath (xa, top);
    region.lineTo (xb, top);

    for (int n = 24; n >= 0; --n)
    {
        const float G = (float) n / 24.0f;
        const float r = fadeIn ? G : 1.0f - G;
        region.lineTo (xa + (xb - xa) * G, bottom - applyFadeCurve (r, curve) * (float) f.bodyH);
    }

    region.closeSubPath();

    {
        juce::Graphics::ScopedSaveState saved (g);
        // The fill is limited horizontally to limit, over the lane's full height.
        g.reduceClipRegion (juce::Rectangle<float> (limit.getX(), 0.0f, limit.getWidth(), (float) f.H).toNearestInt());
        g.setColour (green.withAlpha (0.5f));
        g.fillPath (region);
    }

    if (!curveArea.isEmpty())
    {
        juce::Graphics::ScopedSaveState saved (g);
        // An empty curveArea skips the stroke entirely.
        g.reduceClipRegion (juce::Rectangle<float> (curveArea.getX(), 0.0f, curveArea.getWidth(), (float) f.H).toNearestInt());
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.strokePath (line, juce::PathStrokeType (1.0f));
    }
}

void TapeTrackLane::ClipView::drawLoopMarkers (juce::Graphics& g, const Frame& f, double a, double b, double offset) const
{
    // Markers only while a cycle is at least a pixel wide.
    if (!(a < b) || !(f.P > 0.000001) || f.P * f.px < 1.0 || !std::isfinite (offset))
        return;

    const float top = (float) (f.y0 + 4), height = (float) (f.bodyH - 8);
    // This is the first cycle boundary at or after a; the 1e-6 tolerance includes one exactly at
    // a. With offset 1, P 4 and a 6, ceil(1.25) = 2 gives 9.
    const double first = offset + f.P * std::ceil ((a - 0.000001 - offset) / f.P);
    juce::Path markers;

    for (double k = 0.0;; k += 1.0)
    {
        const double t = first + k * f.P;

        if (t > b + 0.000001)
            break;

        // Clamping into [a, b] keeps a boundary within the tolerance on the range's edge.
        const float x = (float) (juce::jlimit (a, b, t) * f.px + 15.0);
        markers.addTriangle (x, top + 1, x - 3, top - 4, x + 3, top - 4);
        markers.addTriangle (x, top + height - 1, x - 3, top + height + 4, x + 3, top + height + 4);
    }

    g.setColour (green);
    g.fillPath (markers);
}

void TapeTrackLane::ClipView::drawHandles (juce::Graphics& g, const Frame& f) const
{
    // Wrapped glyphs that would touch this box around the start edge are skipped.
    const juce::Rectangle<float> startGuard ((float) f.x0 - 19.0f, 4.0f, 23.0f, 59.0f);
    const double wrappedEnd = std::min (f.s, f.e - f.L);

    // Fade glyphs need a clip at least 9 px wide.
    if (f.w >= 9)
    {
        ClipHandleGlyphs::drawFade (g, (float) ((f.s + f.fadeIn) * f.px + 15.0), true);
        ClipHandleGlyphs::drawFade (g, (float) ((f.e - f.fadeOut) * f.px + 15.0), false);

        const double inEnd = f.s + f.fadeIn, outStart = f.e - f.fadeOut;

        // When the fade-in end crosses the tape end, a second glyph goes at inEnd - L, but only if
        // that lies inside the wrapped part.
        if (f.s < f.L && f.L < inEnd && inEnd - f.L <= wrappedEnd)
        {
            const float x = (float) ((inEnd - f.L) * f.px + 15.0);

            if (x >= 15.0f && !juce::Rectangle<float> (x, 4.0f, 12.0f, 12.0f).intersects (startGuard))
                ClipHandleGlyphs::drawFade (g, x, true);
        }

        if (f.s < f.L && f.L < outStart && outStart - f.L <= wrappedEnd)
        {
            const float x = (float) ((outStart - f.L) * f.px + 15.0);

            // The fade-out glyph extends to the left of x, so its box is checked 12 px to the
            // left.
            if (x - 9.0f >= 15.0f && !juce::Rectangle<float> (x - 12.0f, 4.0f, 12.0f, 12.0f).intersects (startGuard))
                ClipHandleGlyphs::drawFade (g, x, false);
        }
    }

    const bool loopHandles = lane.areLoopHandlesAvailable();

    // A clip that crosses the tape end and is shorter than the tape gets an end handle where its
    // wrapped part ends, at x1 - tapeEndX + 15.
    if (f.tapeEndX < f.x1 && f.x0 < f.tapeEndX && f.w < roundToPixel (f.L * f.px))
    {
        const int x = f.x1 - f.tapeEndX + 15;

        if (!juce::Rectangle<float> ((float) x, 4.0f, 15.0f, 59.0f).intersects (startGuard))
            ClipHandleGlyphs::drawEdge (g, (float) x, 1, loopHandles);
    }

    // Each edge handle is drawn only while its edge is on the visible side.
    if (f.x0 >= f.vx)
        ClipHandleGlyphs::drawEdge (g, (float) f.x0, -1, loopHandles);

    if (f.x1 <= f.vx + f.vw)
        ClipHandleGlyphs::drawEdge (g, (float) f.x1, 1, loopHandles);
}
