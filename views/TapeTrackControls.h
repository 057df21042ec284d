#pragma once

#include "HMComponent.h"

class VornakiteAudioProcessor;
class RecordingWarningBlinker;

/** The strip left of a track's lane: the track number and the sample's name.

    The strip's buttons, input selector and pitch come with the strip's own
    controls.

    Thread contract: message thread only.
*/
class TapeTrackControls : public HMComponent
{
public:
    TapeTrackControls (int trackNumber, VornakiteAudioProcessor& processor, RecordingWarningBlinker& blinker);

    void paint (juce::Graphics& g) override;

private:
    const int trackNumber;
    VornakiteAudioProcessor& processor;
    RecordingWarningBlinker& blinker;
};
