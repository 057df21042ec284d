#pragma once

#include "HMFader.h"
#include "ParameterInteractionController.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** A fader bound to one host parameter: each press is a change gesture (or,
    with an interaction controller, a strong ownership of it) and an undo step
    "Change <name>". A press the controller refuses still moves the parameter,
    without gesture or undo step. Destroyed mid-press, it ends the gesture.

    Thread contract: message thread, except parameterValueChanged (any thread:
    it only stores the fader's value and dirty flag as atomics).
*/
class ParameterHMFader : public juce::Component,
                         public HMFader::Handler,
                         private juce::AudioProcessorParameter::Listener
{
public:
    ParameterHMFader (const FaderCap& cap, juce::AudioProcessorParameter* parameter, int travel,
                      juce::UndoManager* undoManager, juce::AudioProcessorValueTreeState* tree = nullptr);
    ~ParameterHMFader() override;

    HMFader& getFader() noexcept { return fader; }
    juce::AudioProcessorParameter* getParameter() const noexcept { return parameter; }
    void setInteractionController (ParameterInteractionController* controller) { interactionController = controller; }
    bool isGestureActive() const noexcept { return gestureActive; }

    void dragStarted (HMFader&, juce::ModifierKeys modifiers) override;
    void valueChanged (HMFader&, float newValue, juce::ModifierKeys) override;
    void dragEnded (HMFader&) override;
    void resetToDefault (HMFader&) override;
    void modifiersChanged (HMFader&, juce::ModifierKeys) override {}
    juce::String getValueText (HMFader&) override;

    void resized() override;

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void begin();
    void end();
    void write (float value);

    HMFader fader;
    juce::AudioProcessorParameter* parameter;
    juce::UndoManager* undoManager;
    juce::AudioProcessorValueTreeState* tree;
    bool gestureActive = false;
    ParameterInteractionController* interactionController = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterHMFader)
};
