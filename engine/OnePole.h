#pragma once

/**
    One-pole filter in the topology-preserving form: lowpass() returns the
    low-passed sample; x minus it is the high-passed one. g and h are the
    prewarped gain and 1 / (1 + g).

    Thread contract: a plain value, owned by one thread at a time.
*/
struct OnePole
{
    float g = 0.03142751f;
    float h = 0.96953011f;
    float state = 0.0f;

    float lowpass (float x) noexcept
    {
        const auto lp = (g * x + state) * h;
        state = g * (x - lp) + lp;
        return lp;
    }
};
