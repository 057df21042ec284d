#pragma once

#include "PendingUpdate.h"

#include <functional>

#include <juce_audio_processors/juce_audio_processors.h>

class VornakiteAudioProcessor;
class TapeEditor;

/** A locator marker "L1", "L2" or "L3" over the timeline: a pentagon on a
    line at the locator's position, dragged to move the locator. A drag is
    one undo step and one host change gesture.

    Thread contract: message thread, except parameterValueChanged, which any
    thread (the audio thread under automation) may call: it only raises a flag
    that a message-thread timer turns into a repaint.
*/
class LocatorWidget : public juce::Component,
                      public juce::AudioProcessorParameter::Listener
{
public:
    LocatorWidget (VornakiteAudioProcessor& processor, juce::RangedAudioParameter& parameter,
                   const juce::String& name, int yOffset);
    ~LocatorWidget() override;

    float getPositionSeconds() const { return parameter.getValue() * 900.0f; }
    void repaintAround (float seconds);

    /** The flag's box in the timeline's coordinates; empty while hidden. */
    juce::Rectangle<int> getFlagBounds() const;

    /** Called whenever the flag is redrawn elsewhere (the ruler moves its labels clear of it). */
    std::function<void()> onMoved;
    bool isDragging() const noexcept { return dragging; }

    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

private:
    TapeEditor* getEditor() const;
    float getPxPerSec() const;
    int getMarkerX() const;
    void endDrag();
    void applyPendingUpdate();

    VornakiteAudioProcessor& processor;
    juce::RangedAudioParameter& parameter;
    const juce::String name;
    juce::Path shape;
    juce::PathStrokeType stroke{1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::square};
    float dragStartPosition = 0.0f;
    int yOffset = 0;
    int mouseDownX = 0;
    bool snapEnabled = true;
    bool dragging = false;
    float lastDrawnPosition = -1.0f;
    float shownPosition = 0.0f;
    PendingUpdate update{[this]
                         { applyPendingUpdate(); }};
};
