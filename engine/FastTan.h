#pragma once

/** tan (pi x) for the one-pole filters' cutoffs, x the cutoff over the sample
    rate: a polynomial in x, close below a quarter of the sample rate. */
inline float fastTanPi (float x) noexcept
{
    const float x2 = x * x;
    return ((x2 * 55.787388f + 10.108047f) * x2 + 3.1415927f) * x;
}
