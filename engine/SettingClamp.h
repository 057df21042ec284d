#pragma once

#include <algorithm>

/** How the effects take a setting: out-of-range values are clamped, and a NaN
    (from a host or a broken state) reads as 0. */
namespace SettingClamp
{
    /** 0 to upper; below 0 and NaN give 0. */
    inline float upTo (float value, float upper) noexcept
    {
        return value >= 0.0f ? std::min (value, upper) : 0.0f;
    }

    /** 0 to 1; below 0 and NaN give 0. */
    inline float unit (float value) noexcept { return upTo (value, 1.0f); }

    /** -1 to 1; NaN gives 0. */
    inline float bipolar (float value) noexcept
    {
        return value == value ? std::clamp (value, -1.0f, 1.0f) : 0.0f;
    }
} // namespace SettingClamp
