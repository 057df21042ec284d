#pragma once

#include "widgets/DelayLookAndFeel.h"
#include "widgets/WidgetTicker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class VornakiteAudioProcessor;

/** The delay's readout: the note value in synced mode (a click picks another
    from a menu), else the time in milliseconds (a vertical drag sets it,
    100 px for the whole second, Shift 100 times finer). Ctrl-click resets.
    Edits here open no undo step.

    Thread contract: message thread, except parameterValueChanged (any thread:
    it stores the raw values as atomics and flags a repaint that the display's
    30 ms timer carries out); texts are read from the parameters in paint.
*/
class DelayDisplay : public juce::Component,
                     private juce::AudioProcessorParameter::Listener,
                     public WidgetTicker::Client
{
public:
    DelayDisplay (VornakiteAudioProcessor& processor, juce::AudioProcessorValueTreeState& tree);
    ~DelayDisplay() override;

    /** The text painted now. */
    juce::String getDisplayText() const;
    /** Applies a choice of the note-value menu (1 to 10; 0 changes nothing). */
    void applyMenuResult (int result);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}
    bool tick() override;
    void set (juce::RangedAudioParameter* parameter, float value);

    juce::AudioProcessorValueTreeState& tree;
    juce::RangedAudioParameter* sync;
    juce::RangedAudioParameter* time;
    juce::RangedAudioParameter* timeSynced;
    std::atomic<bool> synced{false};
    std::atomic<float> delayTime{0.0f};
    std::atomic<bool> dirty{false};
    juce::Font font;
    float lastDragY = 0.0f;
    bool dragging = false;
    DelayLookAndFeel menuLookAndFeel;
};
