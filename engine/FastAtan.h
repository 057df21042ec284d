#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

/** atan in single precision without a library call, for the saturators.

    An odd polynomial of degree 17 on [0, 1] (absolute error below 2e-7 there)
    and atan x = pi/2 - atan (1/x) above 1. Both sides are computed and one is
    picked by a bit mask, so a loop over a block of samples compiles to vector
    code (SSE2 on any x86-64). Exact at 0, +-pi/2 at the infinities, passes a
    NaN through.
*/
namespace fastAtanDetail
{
    /** a where mask is all ones, b where it is zero. */
    inline float pick (std::uint32_t mask, float a, float b) noexcept
    {
        return std::bit_cast<float> ((mask & std::bit_cast<std::uint32_t> (a)) | (~mask & std::bit_cast<std::uint32_t> (b)));
    }
} // namespace fastAtanDetail

inline float fastAtan (float x) noexcept
{
    using fastAtanDetail::pick;

    const float ax = std::fabs (x);
    const float inverse = 1.0f / ax;
    // |x| > 1, compared on the bits (a NaN counts as above, and stays NaN).
    const std::uint32_t above = std::bit_cast<std::uint32_t> (ax) > 0x3f800000u ? 0xffffffffu : 0u;
    const float z = pick (above, inverse, ax);
    const float z2 = z * z;

    float p = 0.0028662257f;
    p = p * z2 - 0.0161657367f;
    p = p * z2 + 0.0429096138f;
    p = p * z2 - 0.0752896400f;
    p = p * z2 + 0.1065626393f;
    p = p * z2 - 0.1420889944f;
    p = p * z2 + 0.1999355085f;
    p = p * z2 - 0.3333314528f;
    const float r = z + z * z2 * p;
    return std::copysign (pick (above, 1.5707963268f - r, r), x);
}
