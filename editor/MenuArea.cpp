#include "MenuArea.h"

#include "GUIAssets.h"

MenuArea::MenuArea (VornakiteAudioProcessor& processor, juce::AudioProcessorValueTreeState&)
    : background (GUIAssets::get ("MenuBG_NoLogo.png"))
    , presetBrowser (processor)
{
    setName ("MenuArea");
    addAndMakeVisible (presetBrowser);
    setSize (950, height);
}

void MenuArea::paint (juce::Graphics& g)
{
    if (background.isValid())
        g.drawImage (background, getLocalBounds().toFloat());
    else
        g.fillAll (juce::Colour (0xff202020));
}

void MenuArea::resized()
{
    presetBrowser.setBounds (getLocalBounds().withSizeKeepingCentre (300, 21));
}
