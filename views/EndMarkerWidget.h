#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VornakiteAudioProcessor;
class TapeEditor;

/** The tape-end marker: a triangle on a line at the loop length, dragged to
    set "tape_length". A drag switches the tape to loop mode and is one undo
    step "Change Tape Length" with one host change gesture.

    Thread contract: message thread only.
*/
class EndMarkerWidget : public juce::Component
{
public:
    EndMarkerWidget (VornakiteAudioProcessor& processor, juce::RangedAudioParameter& tapeLengthParameter);
    ~EndMarkerWidget() override;

    void repaintAround (float seconds);
    bool isDragging() const noexcept { return dragging; }

    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;

private:
    TapeEditor* getEditor() const;
    float getPxPerSec() const;
    float getTapeLength() const;
    void endDrag();

    VornakiteAudioProcessor& processor;
    juce::RangedAudioParameter& parameter;
    juce::Path shape;
    float startLength = 0.0f;
    int mouseDownX = 0;
    bool snapEnabled = true;
    bool dragging = false;
};
