#pragma once

#include "TapeTrackLane.h"

/** Draws a lane's clip over the visible part of the timeline: the body, the
    waveform of every loop cycle, the part beyond the tape end, the part that
    wraps round to the tape start, fades and their curves, the loop-cycle
    markers and, while handles show, the handle glyphs. Lane x coordinates
    are drawn at x minus the view's own x. Cached as an image; takes no
    clicks. Its progress bar child covers it while the track loads.

    Thread contract: message thread only.
*/
class TapeTrackLane::ClipView : public HMComponent
{
public:
    explicit ClipView (TapeTrackLane& lane);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Draws one clip range's waveform, cut at the loop-cycle boundaries
        (times that equal offset modulo the period). Lane coordinates. */
    struct WaveformRange
    {
        double t0 = 0.0, t1 = 0.0, offset = 0.0;
        float top = 0.0f, height = 0.0f;
    };

private:
    struct Frame; // the values one paint works from

    void drawWaveform (juce::Graphics& g, const Frame& f, const WaveformRange& range) const;
    void drawFade (juce::Graphics& g, const Frame& f, double t0, double t1, bool fadeIn, float curve,
                   juce::Rectangle<float> limit, juce::Rectangle<float> curveArea) const;
    void drawLoopMarkers (juce::Graphics& g, const Frame& f, double a, double b, double offset) const;
    void drawHandles (juce::Graphics& g, const Frame& f) const;

    TapeTrackLane& lane;
};
