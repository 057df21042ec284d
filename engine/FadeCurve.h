#pragma once

#include <juce_core/juce_core.h>

/**
    Shape of a clip fade: x (0 to 1, the position in the fade) mapped through
    curve c (0 to 1). 0.5 is linear, 1 gives x^4 (slow start), 0 gives
    1 - (1 - x)^4 (fast start). Pure function, any thread.
*/
inline float applyFadeCurve (float x, float curve) noexcept
{
    x = juce::jlimit (0.0f, 1.0f, x);
    curve = juce::jlimit (0.0f, 1.0f, curve);
    const auto d = (curve - 0.5f) * 2.0f;

    if (d >= 0.0f)
        return x + d * (x * x * x * x - x);

    const auto r = 1.0f - x;
    return x - d * (1.0f - r * r * r * r - x);
}
