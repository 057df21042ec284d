#pragma once

#include "TapeTrackLane.h"

/** Draws the waveform of a lane's recording passes over the visible part
    of the timeline, at most one point per pixel column, the newest point of
    a column in front. While a take records, the run that ends with the
    newest point is cut at the play head when that point lies at the head;
    every earlier run, the runs before a jump included, is drawn whole.
    Takes no clicks; not cached.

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
