#pragma once

/*  The tape editor's zoom arithmetic. Tape time t is drawn at
    x = 15 + t * pxPerSec; 15 px lie left of time 0 and 50 px right of the
    timeline's end.

    Thread contract: pure functions, any thread.
*/
namespace timeline
{
    constexpr float leftMargin = 15.0f;
    constexpr float margins = 65.0f;
    constexpr float tapeSeconds = 900.0f;
    constexpr int defaultViewWidth = 752;

    /** The zoom position in [0, 1] that shows `visibleSeconds` when at most
        `maxVisibleSeconds` may be shown: 0 shows the maximum, 1 one second. */
    float zoomPositionFor (float visibleSeconds, float maxVisibleSeconds);

    /** The inverse: the visible span of a zoom position. */
    float visibleSecondsFor (float zoomPosition, float maxVisibleSeconds);

    /** The visible span that shows `contentSeconds` with both margins in a
        view `viewWidth` wide (752 when the view has no width). */
    float toVisibleSeconds (float contentSeconds, int viewWidth);

    /** One step of the edge auto-scroll in pixels: `depth` is how far the
        pointer lies inside an edge zone, −1..1 (negative at the left edge),
        `secondsInZone` how long it has stayed there. */
    int autoScrollStep (float depth, double secondsInZone);
} // namespace timeline
