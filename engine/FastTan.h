#pragma once

/** tan (pi x) for the one-pole filters' cutoffs, x the cutoff over the sample
    rate: a polynomial in x, close below a quarter of the sample rate. */
inline float fastTanPi (float x) noexcept
{
    const float x2 = x * x;
    return ((x2 * 55.787388f + 10.108047f) * x2 + 3.1415927f) * x;
}

/** tan (pi x) by a longer odd polynomial (to the eleventh power): closer than
    fastTanPi, for coefficients set once when the rate changes. */
inline float seriesTanPi (float x) noexcept
{
    const float t = x * x;
    return x * (3.1415927f + t * (10.335365f + t * (40.8207f + t * (161.2053f + t * (86.462036f + t * 2799.8835f)))));
}
