/*
 * Zoom arithmetic for the tape editor. A zoom position z maps to a visible span on a cubic curve,
 * v = (1 − z)³(m − 1) + 1, and zoomPositionFor inverts it; with m = 1001, v = 126 gives a cube
 * root of 0.5 and z = 0.5. Spans widen to leave room for the margins, and edge auto-scroll blends
 * a depth-based slow step into a fast one.
 */
#include "TimelineMaths.h"

#include <algorithm>
#include <cmath>

namespace timeline
{
    float zoomPositionFor (float v, float m)
    {
        if (v < 1.0f)
            return 1.0f;

        const float z = (std::cbrt ((1.0f - m) * (1.0f - m) * (1.0f - v)) + m - 1.0f) / (m - 1.0f);

        if (!std::isfinite (z))
            return 0.0f;

        return std::clamp (z, 0.0f, 1.0f);
    }

    float visibleSecondsFor (float z, float m)
    {
        const float k = 1.0f - z;
        return k * k * k * (m - 1.0f) + 1.0f;
    }

    float toVisibleSeconds (float s, int viewWidth)
    {
        const float w = (float) (viewWidth > 0 ? viewWidth : defaultViewWidth);

        if (w - margins <= 0.0f)
            return s;

        return s * w / (w - margins);
    }

    int autoScrollStep (float d, double secondsInZone)
    {
        const float a = std::abs (d);
        const float dir = d < 0.0f ? -1.0f : 1.0f;
        const float slow = std::max (24.0f * a * a, 1.0f);
        const float fast = (0.85f * std::sqrt (a) + 0.15f) * 240.0f;
        // Smoothstep over time in the zone: the slow step alone up to 1.5 s, the fast step alone
        // from 5.5 s on.
        const float u = std::clamp ((float) ((secondsInZone - 1.5) * 0.25), 0.0f, 1.0f);
        const float s = u * u * (3.0f - 2.0f * u);
        return (int) std::lround (((fast - slow) * s + slow) * dir);
    }
} // namespace timeline
