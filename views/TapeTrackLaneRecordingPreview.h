#pragma once

#include "TapeTrackLane.h"

/** Draws the waveform of a lane's recording passes over the visible part
    of the timeline, at most one point per pixel column, the newest point of
    a column in front. While a take records, the newest pass is cut at the
    play head. Takes no clicks; not cached.

    Thread contract: message thread only.
*/
class TapeTrackLane::RecordingPreviewView : public HMComponent
{
public:
    explicit RecordingPreviewView (TapeTrackLane& lane);

    void paint (juce::Graphics& g) override;

private:
    TapeTrackLane& lane;
};
