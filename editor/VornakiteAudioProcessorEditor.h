#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VornakiteAudioProcessor;

/** The plug-in's editor window. It keeps a reference to its processor for its
    whole life and listens to it; the host's wrapper owns and deletes it.

    Thread contract: message thread only.
*/
class VornakiteAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int contentWidth = 950;
    static constexpr int contentHeight = 679;

    explicit VornakiteAudioProcessorEditor (VornakiteAudioProcessor& processor);
    ~VornakiteAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

private:
    VornakiteAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornakiteAudioProcessorEditor)
};
