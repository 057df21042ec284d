#pragma once

#include <vector>

/** Turns a value range 0..1 with detents into a travel range 0..1 + k * deadZone
    in which each of the k detents holds the value for a stretch of deadZone:
    knobs and faders drag in travel units and show the mapped value.
    `detents` must be sorted ascending. */
struct DetentTravel
{
    static double valueToTravel (double value, const std::vector<double>& detents, double deadZone);
    static double travelToValue (double travel, const std::vector<double>& detents, double deadZone);
    static double getTravelEnd (const std::vector<double>& detents, double deadZone);
};
