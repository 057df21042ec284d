/*
 * Converts between value and travel: each detent below a value pushes its travel out by deadZone,
 * and travelToValue holds any travel inside a detent's stretch on that detent.
 */
#include "DetentTravel.h"

#include <cmath>

double DetentTravel::valueToTravel (double value, const std::vector<double>& detents, double deadZone)
{
    // Values arrive as floats and detents are doubles: a value within a
    // float's precision of a detent is on it.
    constexpr double onDetent = 1.0e-6;
    double t = value;

    for (const double d : detents)
    {
        // Relies on ascending detents: the first one above the value ends the count.
        if (d > value + onDetent)
            break;

        // A value on a detent sits mid-stretch: detents {0.5} with deadZone 0.1 map 0.5 to 0.55
        // and 0.7 to 0.8, and travelToValue maps 0.8 back to 0.8 - 0.6 + 0.5 = 0.7.
        t += std::abs (d - value) <= onDetent ? deadZone / 2.0 : deadZone;
    }

    return t;
}

double DetentTravel::travelToValue (double t, const std::vector<double>& detents, double deadZone)
{
    double offset = 0.0, previousEnd = 0.0, previousDetent = 0.0;

    for (const double d : detents)
    {
        if (d + offset > t)
            return t - previousEnd + previousDetent;

        if (d + offset + deadZone >= t)
            return d;

        offset += deadZone;
        previousEnd = d + offset;
        previousDetent = d;
    }

    return t - previousEnd + previousDetent;
}

double DetentTravel::getTravelEnd (const std::vector<double>& detents, double deadZone)
{
    return 1.0 + (double) detents.size() * deadZone;
}
