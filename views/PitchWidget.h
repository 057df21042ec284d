#pragma once

#include "engine/TapeTrack.h"

#include <juce_gui_basics/juce_gui_basics.h>

class VornakiteAudioProcessor;

/** Shows and edits a track's clip pitch in semitones and cents. Dragging the
    left half up or down moves it in whole semitones, the right half in
    cents (Shift finer); the pitch holds at 0 for the first half semitone
    upwards unless Ctrl is held. Ctrl-click or a double click resets: the
    right half drops the cents, the left half returns to the sample's own
    pitch. A drag is previewed on the track and committed once, as one
    "Repitch Track" step, at mouse-up.

    Thread contract: message thread only (the track notifies there).
*/
class PitchWidget : public juce::Component,
                    public TapeTrack::Listener
{
public:
    enum class DragMode
    {
        none = 0,
        semitones,
        cents
    };

    /** What the widget paints for a value in semitones. */
    struct Readout
    {
        juce::String sign; // "+", "-" or empty
        juce::String semitones, cents;
    };

    PitchWidget (VornakiteAudioProcessor& processor, TapeTrack& track);
    ~PitchWidget() override;

    static Readout getReadout (float semitones);

    /** "Track 3 Pitch: +12.00". */
    juce::String getPitchText() const;
    float getSemitones() const noexcept { return semitones; }
    float getDragDelta() const noexcept { return dragDelta; }
    DragMode getDragMode() const noexcept { return dragMode; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    void clipDataChanged (TapeTrack&) override;

private:
    void applyRatio (float ratio);
    void commit();
    void readPitch();

    VornakiteAudioProcessor& processor;
    TapeTrack* track;
    float semitones = 0.0f;
    float dragDelta = 0.0f;
    float dragAccumulator = 0.0f;
    float lastY = 0.0f;
    float pitchAtMouseDown = 1.0f;
    float offsetAtMouseDown = 0.0f;
    DragMode dragMode = DragMode::none;
};
