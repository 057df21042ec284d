// Two-finger touches on the timeline: pan and pinch zoom.

#include "TapeEditor.h"
#include "TimeLinePane.h"

#include <cmath>

namespace
{
    // Values stored in gestureMode: a two-finger gesture starts undecided and settles on panning
    // or pinching; touchUp writes 0 once the last touch lifts, meaning no gesture.
    constexpr int undecided = 1, panning = 2, pinching = 3;
} // namespace

float TimeLinePane::getLocalScale() const
{
    // Local pixels per screen pixel (the editor may be scaled).
    const float d = localPointToGlobal (juce::Point<float> (1.0f, 0.0f)).x - localPointToGlobal (juce::Point<float>()).x;
    // The result converts screen deltas into local pixels: with the editor drawn at twice its
    // size, d is 2 and a 10 px finger move becomes 5 local px. A near-zero d falls back to 1 so
    // the division cannot blow up.
    return std::abs (d) <= 0.0001f ? 1.0f : 1.0f / d;
}

// Both maps get the same position; touchDrag reads previousTouches before calling this, so it can
// take each drag's delta from the last event of that touch.
void TimeLinePane::storeTouch (int index, juce::Point<float> position)
{
    touches[index] = position;
    previousTouches[index] = position;
}

juce::Point<float> TimeLinePane::touchCentroid() const
{
    juce::Point<float> sum;

    for (const auto& [index, position] : touches)
        sum += position;

    // The mean position of all touches, or the zero point when none are down.
    return touches.empty() ? sum : sum / (float) touches.size();
}

// The distance between the first two entries in the map's order; 0 with fewer than two touches, so
// callers never read a missing second touch.
float TimeLinePane::firstTwoTouchDistance() const
{
    if (touches.size() < 2)
        return 0.0f;

    auto it = touches.begin();
    const auto a = it->second;
    return a.getDistanceFrom ((++it)->second);
}

// The three event handlers forward the source index as the touch id, the screen position and the
// event time to the overloads below.
void TimeLinePane::touchDown (const juce::MouseEvent& e)
{
    touchDown (e.source.getIndex(), e.getScreenPosition().toFloat(), e.eventTime.toMilliseconds());
}

void TimeLinePane::touchDrag (const juce::MouseEvent& e)
{
    touchDrag (e.source.getIndex(), e.getScreenPosition().toFloat(), e.eventTime.toMilliseconds());
}

void TimeLinePane::touchUp (const juce::MouseEvent& e)
{
    touchUp (e.source.getIndex(), e.eventTime.toMilliseconds());
}

void TimeLinePane::touchDown (int index, juce::Point<float> screenPosition, juce::int64 timeMs)
{
    // Every touch is recorded even before a gesture exists, so the second finger down finds the
    // first one already stored.
    storeTouch (index, screenPosition);

    if (gestureActive)
    {
        // A finger added during a pinch resets the baselines; otherwise the next drag would
        // compare against a distance taken between different fingers and the zoom would jump.
        if (gestureMode == pinching && touches.size() >= 2)
        {
            panTouchIndex = -1;
            dragMode = 0;
            touchPanRemainder = 0.0f;
            centroid = touchCentroid();
            touchDistance = firstTwoTouchDistance();
        }

        return;
    }

    if (touches.size() >= 2)
    {
        // The second finger starts an undecided gesture; the centroid and distance taken here are
        // the baselines that the first drags are measured against.
        gestureActive = true;
        dragMode = 0;
        touchPanRemainder = 0.0f;
        gestureMode = undecided;
        panTouchIndex = -1;
        lastPanTimeMs = timeMs;
        centroid = touchCentroid();
        touchDistance = firstTwoTouchDistance();
    }
}

void TimeLinePane::touchDrag (int index, juce::Point<float> screenPosition, juce::int64 timeMs)
{
    const auto previous = previousTouches.find (index);

    // A touch never seen going down is only recorded, since it has no earlier position to take a
    // delta from.
    if (previous == previousTouches.end())
    {
        storeTouch (index, screenPosition);
        return;
    }

    const float s = getLocalScale();
    // Only horizontal motion counts, converted to local pixels before storeTouch overwrites the
    // previous position.
    const float e = (screenPosition.x - previous->second.x) * s;
    storeTouch (index, screenPosition);

    if (!gestureActive)
        return;

    dragMode = 0;

    if (touches.size() >= 2)
    {
        const auto c = touchCentroid();
        const float dist = firstTwoTouchDistance();
        // Both changes are in local pixels and measured against the last baseline, which stays
        // fixed while undecided, so small moves add up until one threshold is crossed.
        const float dDist = std::abs (dist - touchDistance) * s;
        const float dC = std::abs (c.x - centroid.x) * s;

        if (gestureMode == undecided)
        {
            // Example: centroid moved 12 px, distance changed 5 px, so this is panning. With the
            // centroid moved 4 px and the distance changed 30 px, the next branch picks pinching
            // (30 > 8 and 30 > 2.5 × 4).
            if (dC > 10.0f && dC >= dDist)
            {
                gestureMode = panning;
                centroid = c;
                touchDistance = dist;
            }
            else if (dist > 20.0f && dDist > 8.0f && dDist > 2.5f * dC)
            {
                gestureMode = pinching;
                centroid = c;
                touchDistance = dist;
                panTouchIndex = -1;
                touchPanRemainder = 0.0f;
                return;
            }
            else
            {
                // Neither threshold has been crossed yet: no scrolling, and the baselines stay
                // where they were.
                return;
            }
        }
        else if (gestureMode == pinching)
        {
            // The zoom factor is the ratio of the new to the old distance; 100 px to 110 px gives
            // 1.1, anchored at the centroid's x in local pixels from the pane's left edge. The 20
            // px floors keep the ratio away from fingers that nearly touch.
            if (touchDistance > 20.0f && dist > 20.0f)
                if (auto* editor = getEditor())
                    editor->zoomByFactor (dist / touchDistance, (int) std::lround ((c.x - (float) getScreenX()) * s));

            centroid = c;
            touchDistance = dist;
            panTouchIndex = -1;
            touchPanRemainder = 0.0f;
            return;
        }
        else
        {
            // While panning, the baselines follow each event, and the dragged finger's own delta
            // does the scrolling below.
            centroid = c;
            touchDistance = dist;
        }
    }

    // Also reached with a single touch left after a lift, which touchUp has switched to panning.
    panWithTouch (index, e, timeMs);
}

void TimeLinePane::panWithTouch (int index, float e, juce::int64 timeMs)
{
    // Deltas under a quarter pixel are dropped; a pinch never pans.
    if (gestureMode == pinching || std::abs (e) < 0.25f)
        return;

    if (gestureMode == undecided)
        gestureMode = panning;

    if (index != panTouchIndex)
    {
        // Only one finger drives the scroll. Another finger takes over only after 50 ms without a
        // pan step, so two fingers moving together do not scroll twice.
        if (panTouchIndex != -1 && timeMs - lastPanTimeMs < 50)
            return;

        panTouchIndex = index;
        touchPanRemainder = 0.0f;
    }

    // Fractions are carried over: two deltas of 0.6 make 1.2, which scrolls 1 px and keeps 0.2.
    touchPanRemainder += e;
    const int n = (int) std::lround (touchPanRemainder);

    if (n != 0)
    {
        scrollBy (n);
        touchPanRemainder -= (float) n;
    }

    lastPanTimeMs = timeMs;
}

void TimeLinePane::touchUp (int index, juce::int64 timeMs)
{
    touches.erase (index);
    previousTouches.erase (index);

    if (!touches.empty())
    {
        if (gestureActive)
        {
            dragMode = 0;

            // With one finger left, an undecided gesture becomes a pan. A pinch stays a pinch, and
            // panWithTouch ignores it until every finger lifts.
            if (touches.size() < 2 && gestureMode != pinching)
                gestureMode = panning;

            // When the driving finger lifts, panTouchIndex becomes -1, so the next finger to move
            // takes over without the 50 ms wait.
            if (index == panTouchIndex)
            {
                panTouchIndex = -1;
                touchPanRemainder = 0.0f;
                lastPanTimeMs = timeMs;
            }
        }

        return;
    }

    // The last finger up clears all gesture state; the next two-finger touch starts afresh.
    gestureActive = false;
    gestureMode = 0;
    dragMode = 0;
    touchPanRemainder = 0.0f;
    centroid = {};
    touchDistance = 0.0f;
    panTouchIndex = -1;
}
