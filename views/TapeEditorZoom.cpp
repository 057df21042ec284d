// The tape editor's own view moves: the zoom buttons, zooming on the loop,
// the zoom animation, zooming by a factor and following a recording.

#include "TapeEditor.h"
#include "TimelineMaths.h"

#include <cmath>

// Both flags clear together, so a follow zoom is never left marked as running; the timer is
// stopped only if an animation was on.
void TapeEditor::stopAnimation()
{
    if (animating)
    {
        animating = animationFollows = false;
        stopTimer();
    }
}

void TapeEditor::stopFollowing()
{
    // The view changes below that run under SuppressUserReaction set this flag, so a call that
    // arrives while one of them runs returns here.
    if (suppressUserReaction)
        return;

    auto& transport = processor.getTransport();

    // During a tape-length recording this leaves following decided but off, so followPlayHead will
    // not turn it back on until the recording stops and the flags are reset.
    if (transport.isRecording() && transport.isRecordingTapeLength() == 1)
    {
        followDecided = true;
        followActive = false;
        followPaging = false;
    }
}

void TapeEditor::buttonClicked (juce::Button* button)
{
    stopAnimation();
    stopFollowing();

    auto& transport = processor.getTransport();

    if (button == &outButton)
    {
        float span;

        if (transport.isLinearMode())
        {
            updateTimelineLength (0.0f);
            span = maxVisibleSeconds;
        }
        else
        {
            const float content = getTimelineContentLength (0.0f);
            const float viewX = (float) getViewX();
            const float right = viewX + (float) getViewWidth();
            // If the content is not fully in view, or all 900 seconds already are, Out zooms to
            // the content, otherwise to 900 seconds. With 120 s of content fully shown the span
            // becomes 900, and pressing again gives 120.
            const bool contentShown = viewX <= 16.0f && right >= content * pxPerSec + 15.0f + 50.0f - 1.0f;
            const bool allShown = viewX <= 16.0f && right >= 900.0f * pxPerSec + 15.0f + 50.0f - 1.0f;
            // These are raised first so that the clamp in startZoomAnimation cannot cut the
            // 900-second span.
            timelineLength = std::max (timelineLength, 900.0f);
            maxVisibleSeconds = std::max (maxVisibleSeconds, toVisibleSeconds (900.0f));
            span = toVisibleSeconds (allShown || !contentShown ? content : 900.0f);
        }

        startZoomAnimation (span, 0, 0.0f, false);
    }
    else if (button == &loopButton)
    {
        postZoomOnTheLoop (true);
    }
    else if (button == &inButton)
    {
        updateTimelineLength (0.0f);
        // Mode 1 with target 0.5 ends at one second, with the play position at half the view
        // width.
        startZoomAnimation (1.0f, 1, 0.5f, false);
    }
}

float TapeEditor::getLoopZoomSeconds() const
{
    auto& transport = processor.getTransport();
    float len = transport.getTapeLength();

    if (transport.isRecording() && transport.isRecordingTapeLength() == 1)
    {
        // During a tape-length recording the furthest recorded segment on tracks 1 to 4 also
        // counts.
        for (int track = 1; track <= 4; ++track)
            for (const auto& point : processor.getTrack (track).getRecordedSegments())
                len = std::max (len, point.position);

        const float b = toVisibleSeconds (len);
        const double speed = transport.getCurrentSpeed();
        const float w = (float) getViewWidth();

        // Moving forward adds speed × 10 of headroom, scaled by w/(w − 15). For len 20, speed 1
        // and w 815 this gives 30 × 815 / 800 ≈ 30.56, unless b is larger.
        if (speed > 0.0 && w > 15.0f)
            return std::max ((float) (speed * 10.0 + len) * w / (w - 15.0f), b);

        return b;
    }

    return toVisibleSeconds (len);
}

void TapeEditor::zoomOnTheLoop (bool animate)
{
    updateTimelineLength (0.0f);
    const float span = std::min (getLoopZoomSeconds(), maxVisibleSeconds);

    if (animate)
    {
        startZoomAnimation (span, 0, 0.0f, false);
    }
    else
    {
        stopAnimation();
        SuppressUserReaction suppress (suppressUserReaction);
        relayout (span, 0.0f);
    }

    timeLine.clearTapeLengthUpdatePending();
    timeLine.setCachedTapeLength (processor.getTransport().getTapeLength());
    timeLine.repaintEverything();
    repaint();
}

void TapeEditor::startZoomAnimation (float targetSeconds, int mode, float target, bool follows)
{
    // The target is clamped to at least one second and at most maxVisibleSeconds. Because the
    // start values come from the current view, a new animation takes over mid-way from one that
    // was interrupted.
    const float to = targetSeconds < 1.0f ? 1.0f : std::min (maxVisibleSeconds, targetSeconds);
    animationFollows = follows;
    animating = true;
    animationMode = mode;
    animationStartMs = now();
    animationFromSeconds = pxPerSec > 0.0f ? (float) getViewWidth() / pxPerSec : 1.0f;
    animationFromX = (float) getViewX();
    animationToSeconds = to;
    animationTarget = target;
    startTimerHz (30);
}

void TapeEditor::timerCallback()
{
    if (!animating)
    {
        stopTimer();
        return;
    }

    // u runs from 0 to 1 over 220 ms and s is its smoothstep. The span moves on a log scale, so
    // from 10 s to 1000 s at s = 0.5 it is 100 s, not 505 s.
    const float u = juce::jlimit (0.0f, 1.0f, (float) ((now() - animationStartMs) / 220.0));
    const float s = u * u * (3.0f - 2.0f * u);
    const float from = std::log (std::max (animationFromSeconds, 1.0f));
    const float to = std::log (std::max (animationToSeconds, 1.0f));
    const float span = std::exp (from + (to - from) * s);
    const float w = (float) getViewWidth();

    // Mode 1 uses the final zoom, w / animationToSeconds, to put the play head's view x (position
    // × pxPerSec + 15 − viewX) at w × animationTarget. Other modes use animationTarget as the view
    // x itself.
    const float targetX = animationMode == 1
                              ? w / animationToSeconds * processor.getTransport().getPosition() + 15.0f - w * animationTarget
                              : animationTarget;
    const float x = animationFromX + (targetX - animationFromX) * s;

    {
        SuppressUserReaction suppress (suppressUserReaction);
        relayout (span, x);
    }

    if (u >= 1.0f)
    {
        animating = animationFollows = false;
        stopTimer();
    }
}

void TapeEditor::zoomByFactor (float factor, int anchorX)
{
    stopAnimation();
    stopFollowing();

    const float old = pxPerSec;
    const float w = (float) getViewWidth();
    // The zoom is clamped between showing maxVisibleSeconds and showing one second across the
    // view.
    pxPerSec = juce::jlimit (w / maxVisibleSeconds, w, old * factor);

    relayoutPlayHead();
    timeLine.setSize ((int) std::lround (timelineLength * pxPerSec) + 65, std::max (0, viewport.getHeight() - 5));
    timeLine.updatePlayHeadStrip (pxPerSec);

    {
        SuppressUserReaction suppress (suppressUserReaction);
        // This shifts the view by how far the anchor's timeline x moved, so the anchor keeps its
        // screen spot. Going from 100 to 200 px/s with anchorX 300 and viewX 1000 gives 600 + 1000
        // − 300 = 1300.
        setViewX ((int) std::lround ((float) anchorX / old * pxPerSec) + getViewX() - anchorX);
    }

    zoomSlider.setValue (timeline::zoomPositionFor (w / pxPerSec, maxVisibleSeconds), juce::dontSendNotification);
    timeLine.repaint();
}

void TapeEditor::followPlayHead()
{
    timeLine.updateEndMarkerVisibility();

    auto& transport = processor.getTransport();

    if (!transport.isRecording() || transport.isRecordingTapeLength() != 1)
    {
        if (animationFollows && animating)
            stopAnimation();

        followDecided = followActive = followPaging = false;
        return;
    }

    const double speed = transport.getCurrentSpeed();
    // Speeds within ±0.001 keep the last direction.
    const int dir = speed > 0.001 ? 1 : (speed < -0.001 ? -1 : followDirection);

    if (!followDecided)
    {
        followDecided = followActive = true;
        followPaging = false;
        followDirection = dir;
    }

    if (!followActive)
        return;

    if (dir != followDirection)
    {
        followDirection = dir;
        followPaging = false;

        if (animationFollows && animating)
            stopAnimation();
    }

    if (animating)
        return;

    const float w = (float) getViewWidth();

    if (w <= 65.0f || pxPerSec <= 0.0f)
        return;

    const float position = transport.getPosition();
    const float p = position * pxPerSec + 15.0f - (float) getViewX();
    // p is the play head's x inside the view. Following triggers once p passes 80% of the width
    // going forward, or drops below 20% going back.
    const bool reached = followDirection > 0 ? p >= 0.8f * w : p <= 0.2f * w;

    SuppressUserReaction suppress (suppressUserReaction);

    if (!followPaging)
    {
        if (!reached)
            return;

        // c is the number of seconds shown beyond 65 px. Under about 30 s the view zooms out to
        // twice c, capped at 30, with the play head at 65% or 35%. For example, w 865 at 100 px/s
        // gives c = 8 and a span of toVisibleSeconds(16).
        const float c = (w - 65.0f) / pxPerSec;

        if (c < 29.99f)
        {
            startZoomAnimation (std::min (toVisibleSeconds (std::min (2.0f * c, 30.0f)), maxVisibleSeconds), 1,
                                followDirection > 0 ? 0.65f : 0.35f, true);
            return;
        }

        followPaging = true;
    }

    // Once paging, every call pins the play head at 80% or 20% of the width, so the view scrolls
    // along with it.
    const float f = followDirection > 0 ? 0.8f : 0.2f;
    setViewX ((int) std::lround (position * pxPerSec) + 15 - (int) std::lround (w * f));
}
