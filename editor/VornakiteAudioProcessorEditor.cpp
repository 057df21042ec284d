#include "VornakiteAudioProcessorEditor.h"

#include "core/VornakiteAudioProcessor.h"

VornakiteAudioProcessorEditor::VornakiteAudioProcessorEditor (VornakiteAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (contentWidth, contentHeight);
}

VornakiteAudioProcessorEditor::~VornakiteAudioProcessorEditor() = default;

void VornakiteAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}
