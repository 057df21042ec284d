#pragma once

#include "HMComponent.h"

#include <vector>

/** The time scale along the top of the timeline: major ticks with
    minutes:seconds labels and minor ticks, spaced by the zoom.

    Thread contract: message thread only.
*/
class TimeRuler : public HMComponent
{
public:
    struct Tick
    {
        float x = 0.0f;
        bool major = false;
        bool lineDrawn = false; // a tick left of the visible range draws no line
        juce::String label;     // majors only; empty when the label is not drawn
        int labelX = 0;
    };

    TimeRuler();

    /** The ticks of a ruler `width` wide at a zoom, for the visible range
        [visibleX, visibleX + visibleWidth] of pane coordinates. */
    static std::vector<Tick> layoutTicks (float pxPerSec, int width, int visibleX, int visibleWidth);

    void paint (juce::Graphics& g) override;
};
