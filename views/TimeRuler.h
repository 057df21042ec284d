#pragma once

#include "HMComponent.h"

#include <functional>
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
        [visibleX, visibleX + visibleWidth] of pane coordinates. A label is
        shown whole or not at all: one with no room right of its tick before
        the ruler's or the view's end ends just left of its tick instead when
        that place is free, and is left out otherwise. The label of a tick
        left of the view whose 70-pixel place reaches into it is drawn whole
        at the view's left edge, with its own tick's time, unless it would
        touch the next label; any other label that would start left of the
        view is left out. The tick stays either way. */
    static std::vector<Tick> layoutTicks (float pxPerSec, int width, int visibleX, int visibleWidth);

    /** The labels' font, the height of the band they are drawn in and the
        width a label's text takes. */
    static juce::Font getLabelFont();
    static constexpr int labelHeight = 10;
    static constexpr int labelGap = 4; // the least space between two labels
    static int getLabelWidth (const juce::String& label);

    /** Moves every label that would run under one of the flags (pane
        coordinates) to the right of it, so the flags never hide a time; a
        label moved past the end of `room` (the part of the ruler in view) is
        left out. */
    static void moveLabelsClearOf (std::vector<Tick>& ticks, const std::vector<juce::Rectangle<int>>& flags, juce::Range<int> room);

    /** The ticks as they are drawn now: at the editor's zoom, for the view's
        range, clear of the flags. Empty outside a tape editor. */
    std::vector<Tick> getShownTicks() const;

    /** Where the markers drawn over the labels lie now; set by the timeline. */
    std::function<std::vector<juce::Rectangle<int>>()> getFlagBounds;

    void paint (juce::Graphics& g) override;
};
