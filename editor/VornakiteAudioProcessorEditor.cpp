#include "VornakiteAudioProcessorEditor.h"

VornakiteAudioProcessorEditor::VornakiteAudioProcessorEditor (VornakiteAudioProcessor& p,
                                                              juce::AudioProcessorValueTreeState& state)
    : juce::AudioProcessorEditor (p), processor (p), parameters (state), preferences (getSharedPreferences())
{
    processor.addUIListener (this);
    preferences->addListener (this);
    applyScale();
}

VornakiteAudioProcessorEditor::~VornakiteAudioProcessorEditor()
{
    preferences->removeListener (this);
    processor.removeUIListener (this);
}

void VornakiteAudioProcessorEditor::preferencesChanged (Preferences&)
{
    applyScale();
}

void VornakiteAudioProcessorEditor::applyScale()
{
    const float scale = preferences->getWindowScale();
    setSize (juce::roundToInt (contentWidth * scale), juce::roundToInt (contentHeight * scale));
}

void VornakiteAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}
