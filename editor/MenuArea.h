#pragma once

#include "PresetBrowser.h"

#include <juce_audio_processors/juce_audio_processors.h>

class VornakiteAudioProcessor;

/** The menu bar above the main area: its background with the preset browser.

    Thread contract: message thread only.
*/
class MenuArea : public juce::Component
{
public:
    static constexpr int height = 29;

    MenuArea (VornakiteAudioProcessor& processor, juce::AudioProcessorValueTreeState& tree);

    PresetBrowser& getPresetBrowser() noexcept { return presetBrowser; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::Image background;
    PresetBrowser presetBrowser;
};
