#pragma once

#include "HMComponent.h"

#include "engine/TapeTrack.h"

class VornakiteAudioProcessor;

/** "REV": reverses the track's clip when released (also when the pointer has
    left it), as one "Reverse Clip" step. Lit while the clip plays reversed.

    Thread contract: message thread; the track's notifications only post a
    repaint.
*/
class ReverseSampleButton : public HMComponent,
                            public TapeTrack::Listener
{
public:
    ReverseSampleButton (VornakiteAudioProcessor& processor, int trackNumber);
    ~ReverseSampleButton() override;

    bool isPressed() const noexcept { return pressed; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    void reversedChanged (TapeTrack&, bool) override { markForRepaint(); }
    void clipDataChanged (TapeTrack&) override { markForRepaint(); }

private:
    VornakiteAudioProcessor& processor;
    const int trackNumber;
    bool pressed = false;
};
