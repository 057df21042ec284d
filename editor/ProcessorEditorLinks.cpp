// The two places where the processor reaches into the editor's layer. They are
// defined here, beside the editor, so that the processor's folder never
// includes an editor header.

#include "VornakiteAudioProcessorEditor.h"
#include "widgets/GUIAssets.h"

juce::AudioProcessorEditor* VornakiteAudioProcessor::createEditor()
{
    return new VornakiteAudioProcessorEditor (*this, parameters);
}

std::shared_ptr<GUIAssets> VornakiteAudioProcessor::acquireGUIAssets()
{
    return GUIAssets::getInstance();
}
