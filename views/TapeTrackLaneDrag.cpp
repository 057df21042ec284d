// Clip drags on a track lane: what a press starts and shows, the dead zone,
// the bounds of each mode, the live preview on the track, the second-finger
// cancel and the release that stores the edit.

#include "TapeEditor.h"
#include "TapeTrackLane.h"
#include "TimeLinePane.h"

#include "core/Preferences.h"
#include "core/VornakiteAudioProcessor.h"
#include "widgets/EditorHelpers.h"

#include <cmath>

namespace
{
    using Mode = TapeTrackLane::DragMode;

    // The fade group below includes both curve modes, so snapping and fade clamping treat curves
    // as fades.
    bool isRepitch (Mode m) { return m == Mode::repitchStart || m == Mode::repitchEnd; }
    bool isCurve (Mode m) { return m == Mode::fadeInCurve || m == Mode::fadeOutCurve; }
    bool isFade (Mode m) { return m == Mode::fade || m == Mode::fadeIn || m == Mode::fadeOut || isCurve (m); }

    // Edge modes move one clip edge; the clip view draws the faint wrapped-end line only during
    // these.
    bool isEdgeMode (Mode m)
    {
        return m == Mode::resizeStart || m == Mode::resizeEnd || m == Mode::trimLoopStart || m == Mode::trimLoopEnd || m == Mode::repitchStart || m == Mode::repitchEnd;
    }

    // This is the hard ceiling for a clip's end in move and resize. Wrapping uses the transport's
    // effective tape length instead.
    constexpr float tapeSeconds = 900.0f;

    /** The range of a drag delta in each mode, from the geometry at the press. */
    juce::Range<float> getDragBounds (Mode mode, const ClipGeometry& g, float sampleLength, bool reversed)
    {
        const float len = g.length(), srcLen = g.sourceLength(), pitch = g.pitch;
        const float loopSource = g.sourceLoopEnd - g.sourceLoopStart;
        // The shortest length a repitch allows is a quarter of the source length, but never under
        // 0.01 s; the longest is four times the source length.
        const float a = std::max (0.25f * srcLen, 0.01f);
        float lo = 0.0f, hi = 0.0f;

        switch (mode)
        {
            case Mode::move:
                // With start 10 and end 20, the delta runs from -10 (start at 0) to 880 (end at
                // tapeSeconds).
                lo = -g.start, hi = tapeSeconds - g.end;
                break;
            case Mode::resizeStart:
                // Resizing either edge keeps at least 0.01 s of clip.
                lo = -g.start, hi = std::max (len - 0.01f, 0.0f);
                break;
            case Mode::resizeEnd:
                lo = std::min (0.01f - len, 0.0f), hi = tapeSeconds - g.end;
                break;
            case Mode::trimLoopStart:
                // Source limits divided by pitch give tape seconds: a loop start of 2 at pitch 2
                // allows -1. A reversed clip's start edge moves the loop end instead, so the limit
                // is the sample length. The upper bound keeps 0.01 s of loop and of clip.
                lo = std::max ((reversed ? g.sourceLoopEnd - sampleLength : -g.sourceLoopStart) / pitch, -g.start);
                hi = std::min ((loopSource - 0.01f) / pitch, len - 0.01f);
                break;
            case Mode::trimLoopEnd:
                lo = std::max ((0.01f - loopSource) / pitch, 0.01f - len);
                hi = std::min ((reversed ? g.sourceLoopStart : sampleLength - g.sourceLoopEnd) / pitch, tapeSeconds - g.end);
                break;
            case Mode::repitchStart:
                // The new length is len - delta. With srcLen 4 and len 4, a = 1, so delta runs
                // from -12 to 3.
                lo = len - 4.0f * srcLen, hi = len - a;
                break;
            case Mode::repitchEnd:
                lo = a - len, hi = 4.0f * srcLen - len;
                break;
            case Mode::fadeIn:
                lo = -g.fadeIn, hi = len - g.fadeIn;
                break;
            case Mode::fadeOut:
                lo = g.fadeOut - len, hi = g.fadeOut;
                break;
            case Mode::none:
            case Mode::background:
            case Mode::fade:
            case Mode::fadeInCurve:
            case Mode::fadeOutCurve:
                return {};
        }

        // Crossed bounds, as with a loop already under 0.01 s, collapse to one value, so the drag
        // cannot move that edge.
        if (lo > hi)
            lo = hi = (hi > 0.0f ? hi : std::min (lo, 0.0f));

        return {lo, hi};
    }
} // namespace

void TapeTrackLane::mouseDown (const juce::MouseEvent& e)
{
    // A popup click opens the clip menu and starts no gesture.
    if (e.mods.isPopupMenu())
    {
        handlePopupMenu();
        return;
    }

    // The gesture owner sees every press first, and decides whether one pointer may drag.
    gestureOwner.touchDown (e);

    if (auto* editor = getEditor())
        editor->resetAutoScroll();

    mouseDownPosition = e.position;
    // Leftover state is cleared before a mode is chosen. If a second pointer is down, the press
    // stops here with mode none.
    resetDrag();

    if (!gestureOwner.isSinglePointerDragAllowed())
        return;

    dragMode = getDragModeAt (e.position, isTouch (e));

    // The HUD appears only for modes with a non-empty undo name.
    if (const auto name = getUndoName (dragMode); name.isNotEmpty())
        showValueHud (*this, name);

    if (isEdgeMode (dragMode))
        markClipForRepaint();

    // The snap preference is read once per press.
    snapEnabled = getSharedPreferences()->isSnapEnabled();
    // There are two copies: geometryAtMouseDown restores the clip on cancel, and dragGeometry is
    // the working base that applyMode may shift when the clip wraps.
    geometryAtMouseDown = dragGeometry = getClipGeometry();
    locationAtMouseDown = track->getLocation();

    if (dragMode == Mode::move)
    {
        snapping.beginMove (dragGeometry.start);
    }
    else if (dragMode == Mode::trimLoopStart || dragMode == Mode::trimLoopEnd)
    {
        // Loop trims need prepareLoopTrim to succeed; if it returns false, the press is dropped.
        if (!clip_editing::prepareLoopTrim (dragGeometry, track->getSampleLengthInSeconds(), track->isReversed()))
        {
            resetDrag();
            return;
        }
    }
    else if (dragMode == Mode::background)
    {
        // Background presses go to the timeline pane and show no time value.
        if (auto* pane = getTimeLinePane())
            pane->mouseDown (e);

        return;
    }

    prepareShownValue (e);
}

void TapeTrackLane::prepareShownValue (const juce::MouseEvent& e)
{
    auto& g = dragGeometry;

    // A plain fade press has no direction yet; mouseDrag picks fade-in or fade-out once the
    // pointer moves.
    if (dragMode == Mode::fade)
    {
        showTimeDisplay (false, {}, 0.0f);
        return;
    }

    float value = 0.0f;

    switch (dragMode)
    {
        case Mode::move:
            value = g.start;
            break;
        case Mode::trimLoopStart:
        case Mode::trimLoopEnd:
            value = g.loopLength();
            break;
        case Mode::repitchStart:
        case Mode::resizeStart:
        {
            if (dragMode == Mode::repitchStart)
                snapping.prepareRepitchTargets (true, g);

            const float tape = processor.getTransport().getEffectiveTapeLength();
            value = g.start;

            // A press on the wrapped part at the tape start drags that part's start.
            if (0.0f < g.start && g.start < tape && tape < g.end && e.position.x < 15.0f)
            {
                g.end -= tape;
                g.offset -= tape;
                g.start = value = 0.0f;
            }

            break;
        }
        case Mode::repitchEnd:
        case Mode::resizeEnd:
            if (dragMode == Mode::repitchEnd)
                snapping.prepareRepitchTargets (false, g);

            value = g.end;
            break;
        case Mode::fadeIn:
        case Mode::fadeInCurve:
            value = g.fadeIn;
            break;
        case Mode::fadeOut:
        case Mode::fadeOutCurve:
            value = g.fadeOut;
            break;
        case Mode::none:
        case Mode::background:
        case Mode::fade:
            break;
    }

    showTimeDisplay (true, getValueCaption (dragMode), value);
}

void TapeTrackLane::showTimeDisplay (bool show, const juce::String& caption, float seconds)
{
    if (auto* editor = getEditor())
    {
        editor->showTimeDisplay (show, caption);

        if (show)
            editor->setTimeDisplayValue (seconds);
    }
}

void TapeTrackLane::mouseUp (const juce::MouseEvent& e)
{
    gestureOwner.touchUp (e);

    if (dragMode == Mode::none)
        return;

    // The timeline pane finishes its own gesture.
    if (dragMode == Mode::background)
    {
        if (auto* pane = getTimeLinePane())
            pane->mouseUp (e);

        resetDrag();
        return;
    }

    if (dragStarted)
    {
        // The track already holds the previewed values, so they are read back and stored as one
        // editClip step under the mode's undo name.
        const auto g = getClipGeometry();
        processor.editClip (trackNumber, g.start, g.end, g.offset, g.pitch, g.sourceLoopStart, g.sourceLoopEnd,
                            g.fadeIn, g.fadeOut, g.fadeInCurve, g.fadeOutCurve, getUndoName (dragMode));
        resetDrag();

        if (auto* editor = getEditor())
            editor->updateTimelineLength (0.0f);
    }
    else
    {
        // A press that never passed the dead zone changed nothing on the track, so nothing is
        // committed.
        resetDrag();
    }

    showTimeDisplay (false, {}, 0.0f);
}

void TapeTrackLane::resetDrag()
{
    startDelta = endDelta = offsetDelta = 0.0f;
    dragMode = Mode::none;
    dragStarted = false;
    snapping.reset();
    // An interval of 0 stops the drag auto-repeat.
    beginDragAutoRepeat (0);

    if (auto* editor = getEditor())
        editor->resetAutoScroll();

    hideValueHud (*this);
    markClipForRepaint();
}

void TapeTrackLane::mouseDrag (const juce::MouseEvent& e)
{
    gestureOwner.touchDrag (e);

    // When a second pointer arrives, a started clip drag puts the press geometry back.
    if (!gestureOwner.isSinglePointerDragAllowed())
    {
        // A second finger: the timeline pans or zooms, the clip goes back.
        if (dragMode != Mode::none && dragMode != Mode::background)
            cancelDrag();

        return;
    }

    if (dragMode == Mode::background)
    {
        if (auto* pane = getTimeLinePane())
            pane->mouseDrag (e);

        return;
    }

    if (dragMode == Mode::none)
        return;

    if (!dragStarted)
    {
        // Nothing changes until the pointer leaves a 3 px dead zone.
        const float dx = e.position.x - mouseDownPosition.x;
        const float dy = e.position.y - mouseDownPosition.y;

        if (dragMode == Mode::fade)
        {
            if (std::abs (dx) < 3.0f)
                return;

            // Moving right picks fade-out and moving left fade-in, before the dead-zone test
            // below.
            dragMode = dx > 0.0f ? Mode::fadeOut : Mode::fadeIn;
            updateValueHud (*this, getUndoName (dragMode));
            showTimeDisplay (true, "Duration", dragMode == Mode::fadeOut ? dragGeometry.fadeOut : dragGeometry.fadeIn);
        }

        // Curves are measured vertically and all other modes horizontally.
        if (std::abs (isCurve (dragMode) ? dy : dx) < 3.0f)
            return;

        dragStarted = true;

        // The geometry prepared for a loop trim at the press reaches the track only once the drag
        // starts.
        if (dragMode == Mode::trimLoopStart || dragMode == Mode::trimLoopEnd)
            applyClipGeometry (dragGeometry);
    }

    // Repeats every 30 ms keep auto-scroll going while the pointer rests at an edge.
    beginDragAutoRepeat (30);
    applyDrag (e);
}

void TapeTrackLane::cancelDrag()
{
    if (dragStarted)
        applyClipGeometry (geometryAtMouseDown);

    resetDrag();
    showTimeDisplay (false, {}, 0.0f);
    markForRepaint();
}

LaneSnapping::Context TapeTrackLane::getSnapContext() const
{
    auto& transport = processor.getTransport();
    LaneSnapping::Context c;
    c.pxPerSec = getPxPerSec();
    c.tapeLength = transport.getEffectiveTapeLength();
    c.tapeMoving = transport.isTapeMoving();
    c.playHead = transport.getPosition();
    const auto& g = dragGeometry;
    // Uses the same fallback as the clip view's period: the loop length, or the playback duration
    // without a loop or a positive pitch.
    c.period = (g.sourceLoopEnd - g.sourceLoopStart > 0.0f && g.pitch > 0.0f) ? g.loopLength() : track->getPlaybackDuration();
    return c;
}

float TapeTrackLane::snapDragDelta (float delta, float rel)
{
    const auto c = getSnapContext();

    switch (dragMode)
    {
        case Mode::move:
            return snapping.snapMove (delta, rel, c, dragGeometry, mouseDownPosition.x);
        case Mode::resizeStart:
            return snapping.snapResizeStart (delta, c, dragGeometry);
        case Mode::resizeEnd:
            return snapping.snapResizeEnd (delta, c, dragGeometry);
        case Mode::trimLoopStart:
            return snapping.snapTrimLoopStart (delta, c, dragGeometry);
        case Mode::trimLoopEnd:
            return snapping.snapTrimLoopEnd (delta, c, dragGeometry);
        case Mode::repitchStart:
            return snapping.snapRepitchStart (delta, c, dragGeometry);
        case Mode::repitchEnd:
            return snapping.snapRepitchEnd (delta, c, dragGeometry);
        case Mode::none:
        case Mode::background:
        case Mode::fade:
        case Mode::fadeIn:
        case Mode::fadeOut:
        case Mode::fadeInCurve:
        case Mode::fadeOutCurve:
            break;
    }

    return delta;
}

void TapeTrackLane::applyDrag (const juce::MouseEvent& e)
{
    auto* editor = getEditor();

    if (editor == nullptr)
        return;

    // Every value this event changes reaches the audio thread as one edit.
    const TapeTrack::ClipEditScope oneEdit (*track);

    // These modes can push the clip's end right, so auto-scroll may extend past it.
    const bool mayExtend = dragMode == Mode::move || dragMode == Mode::resizeEnd || dragMode == Mode::trimLoopEnd || dragMode == Mode::repitchEnd;
    const int scroll = editor->autoScrollForDrag (e, mayExtend);
    const float px = editor->getPxPerSec();
    // The scroll is added so the delta holds as the view moves. A press at 100 px, the pointer now
    // at 160 px after a 40 px scroll, at 20 px/s gives delta 5 s.
    const float xNow = (float) scroll + e.position.x;
    float delta = (xNow - mouseDownPosition.x) / px;
    // rel is the pointer's time minus the clip's current start; a negative value means the pointer
    // is left of the start.
    const float rel = (xNow - 15.0f) / px - (dragGeometry.start + startDelta);
    const auto bounds = getDragBounds (dragMode, dragGeometry, track->getSampleLengthInSeconds(), track->isReversed());
    const bool ctrl = getCurrentModifierKeys().isCtrlDown();

    // With snapping off or Ctrl held, move snapping is cleared.
    if (dragMode == Mode::move && (!snapEnabled || ctrl))
        snapping.reset();

    if (snapEnabled && !ctrl && !isFade (dragMode))
        delta = snapDragDelta (delta, rel);

    // applyMode sets the deltas and returns the value the time display shows.
    const float shown = applyMode (delta, rel, bounds.getStart(), bounds.getEnd(), e.position.y - mouseDownPosition.y);
    const auto& g = dragGeometry;
    const float len = g.length();

    if (isRepitch (dragMode) && len > 0.0f)
    {
        // The offset keeps its fraction of the clip while the pitch follows the length. With start
        // 0, len 4, offset 1 and newLen 8, the offset becomes 2; with srcLen 4 the pitch becomes
        // 0.5.
        const float newLen = len - startDelta + endDelta;
        offsetDelta = ((g.offset - g.start) / len) * newLen + (g.start + startDelta) - g.offset;
        track->setPitch (g.sourceLength() / newLen);
    }

    // The timeline grows once the end passes the lane's width.
    if ((g.end + endDelta) * px > (float) getWidth())
        editor->updateTimelineLength (g.end + endDelta);

    editor->setTimeDisplayValue (shown);

    track->setStart (g.start + startDelta);
    track->setEnd (g.end + endDelta);
    track->setOffset (g.offset + offsetDelta);

    // Fades follow the clip's length.
    const float newLength = track->getEnd() - track->getStart();

    // A repitch scales the fades with the length. Other edge modes keep the fades, clamped to the
    // new length. Move and fade modes leave them alone.
    if (isRepitch (dragMode) && len > 0.0f)
    {
        const float k = newLength / len;
        setClampedFades (g.fadeIn * k, g.fadeOut * k, newLength);
    }
    else if (dragMode != Mode::move && !isFade (dragMode))
    {
        setClampedFades (g.fadeIn, g.fadeOut, newLength);
    }

    markForRepaint();
}

float TapeTrackLane::applyMode (float delta, float rel, float lo, float hi, float dy)
{
    auto& g = dragGeometry;
    const float tape = processor.getTransport().getEffectiveTapeLength();
    const float sampleLength = track->getSampleLengthInSeconds();
    const bool reversed = track->isReversed();
    const float pitch = g.pitch;
    float d = delta;

    switch (dragMode)
    {
        case Mode::move:
            d = std::min (d, tapeSeconds - g.end);

            // When the start crosses L rightward with the pointer left of it, or crosses 0
            // leftward, dragGeometry is shifted by a tape length while d still counts from the
            // press. With tape 60, start 10, end 20 and d -15, the shift gives start 70 and end
            // 80, so the clip shows at 55 to 65.
            if (rel < 0.0f && g.start + startDelta <= tape && g.start + d > tape)
                g.shift (-tape);
            else if (g.start + startDelta >= 0.0f && g.start + d < 0.0f)
                g.shift (tape); // the clip wraps around the tape

            // Bounded again after a wrap, so the clip's end never passes the tape's.
            d = std::min (d, tapeSeconds - g.end);
            // A move applies the same delta to start, end and offset.
            startDelta = endDelta = offsetDelta = d;
            return g.start + d;

        case Mode::resizeStart:
        case Mode::repitchStart:
            // Only hi limits a resize start here; below 0 the clip wraps instead. A repitch is
            // also floored at lo.
            d = std::min (d, hi);

            if (dragMode == Mode::repitchStart)
                d = std::max (d, lo);

            if (g.start + startDelta < tape && g.start + d >= tape)
            {
                // A start pushed past the tape end wraps back only if the pointer is more than 0.9
                // tape lengths left of the clip's start.
                if (rel < -0.9f * tape)
                    g.shift (-tape);
            }
            else if (g.start + startDelta >= 0.0f && g.start + d < 0.0f)
            {
                // Wrapping would put the end past the tape's: the start holds at 0.
                if (g.end + tape <= tapeSeconds)
                    g.shift (tape);
                else
                    d = -g.start;
            }

            startDelta = d;
            return g.start + d;

        case Mode::resizeEnd:
        case Mode::repitchEnd:
            endDelta = juce::jlimit (lo, hi, d);
            return g.end + endDelta;

        case Mode::trimLoopStart:
        {
            d = juce::jlimit (lo, hi, d);
            startDelta = d;
            // The tape delta becomes source seconds through the pitch: d 1 at pitch 2 moves the
            // loop start by 2 s.
            const float x = d * pitch;

            if (!reversed)
            {
                // The new loop start is kept within [0, loopEnd - 0.01]. The offset moves by the
                // clamped source change over pitch, not by d.
                const float loopStart = g.sourceLoopStart + x < 0.0f ? 0.0f : std::min (g.sourceLoopEnd - 0.01f, g.sourceLoopStart + x);
                track->setSourceLoopStart (loopStart);
                offsetDelta = pitch > 0.0f ? (loopStart - g.sourceLoopStart) / pitch : 0.0f;
            }
            else
            {
                // On a reversed clip the start edge lowers the loop end, within [loopStart + 0.01,
                // sampleLength].
                const float loopEnd = g.sourceLoopStart + 0.01f > g.sourceLoopEnd - x ? g.sourceLoopStart + 0.01f : std::min (sampleLength, g.sourceLoopEnd - x);
                track->setSourceLoopEnd (loopEnd);
                offsetDelta = pitch > 0.0f ? (g.sourceLoopEnd - loopEnd) / pitch : 0.0f;
            }

            // Returns the new loop length in tape seconds for the display.
            return (track->getSourceLoopEnd() - track->getSourceLoopStart()) / pitch;
        }

        case Mode::trimLoopEnd:
        {
            d = juce::jlimit (lo, hi, d);
            endDelta = d;
            const float x = d * pitch;

            // On a reversed clip the end edge lowers the loop start, within [0, loopEnd - 0.01].
            if (!reversed)
                track->setSourceLoopEnd (g.sourceLoopStart + 0.01f > g.sourceLoopEnd + x ? g.sourceLoopStart + 0.01f : std::min (sampleLength, g.sourceLoopEnd + x));
            else
                track->setSourceLoopStart (g.sourceLoopStart - x < 0.0f ? 0.0f : std::min (g.sourceLoopEnd - 0.01f, g.sourceLoopStart - x));

            return (track->getSourceLoopEnd() - track->getSourceLoopStart()) / pitch;
        }

        case Mode::fadeIn:
        {
            const float len = g.length();
            // fi is the unclamped new fade-in, and it is what the display shows. The fade-out
            // shrinks so the two fit in the clip, then clampFades settles both.
            const float fi = g.fadeIn + juce::jlimit (lo, hi, d);
            float fo = std::max (std::min (g.fadeOut, len - fi), 0.0f);
            float in = std::max (fi, 0.0f);
            clip_editing::clampFades (in, fo, len);
            track->setFadeIn (in);
            track->setFadeOut (fo);
            return fi;
        }

        case Mode::fadeOut:
        {
            const float len = g.length();
            // Dragging right shortens the fade-out, so the delta is subtracted.
            const float fo = g.fadeOut - juce::jlimit (lo, hi, d);
            setClampedFades (std::min (g.fadeIn, len - fo), fo, len);
            return fo;
        }

        case Mode::fadeInCurve:
        case Mode::fadeOutCurve:
        {
            const bool in = dragMode == Mode::fadeInCurve;
            // Each 50 px of vertical drag covers the curve's full range, and dragging down raises
            // the value: 0.5 with dy 10 gives 0.7 before snapFadeCurve.
            const float c = clip_editing::snapFadeCurve (juce::jlimit (0.0f, 1.0f, (in ? g.fadeInCurve : g.fadeOutCurve) + dy / 50.0f));
            in ? track->setFadeInCurve (c) : track->setFadeOutCurve (c);
            // The display keeps showing the fade's length while its curve changes.
            return in ? g.fadeIn : g.fadeOut;
        }

        case Mode::none:
        case Mode::background:
        case Mode::fade:
            break;
    }

    return 0.0f;
}
