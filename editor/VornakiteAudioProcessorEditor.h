#pragma once

#include "EditorDefaultLookAndFeel.h"
#include "core/Preferences.h"
#include "core/VornakiteAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The plug-in's editor window. It keeps a reference to its processor for its
    whole life and listens to it; the host's wrapper owns and deletes it.

    Thread contract: message thread only.
*/
class VornakiteAudioProcessorEditor : public juce::AudioProcessorEditor,
                                      private VornakiteAudioProcessor::UIListener,
                                      private Preferences::Listener
{
public:
    static constexpr int contentWidth = 950;
    static constexpr int contentHeight = 679;

    VornakiteAudioProcessorEditor (VornakiteAudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters);
    ~VornakiteAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

private:
    void preferencesChanged (Preferences& preferences) override;
    void applyScale();

    // First member: the embedded typefaces resolve every font of the editor
    // from its construction to its very end.
    EditorDefaultLookAndFeel::Scope defaultLookAndFeel;
    VornakiteAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    std::shared_ptr<Preferences> preferences;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornakiteAudioProcessorEditor)
};
