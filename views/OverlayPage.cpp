/*
 * Sizes the page to half its background image and draws that image across the whole page; without
 * a valid image it falls back to 950 by hitHeight and draws nothing.
 */
#include "OverlayPage.h"

#include "widgets/DisplayScaledImages.h"
#include "widgets/GUIAssets.h"

OverlayPage::OverlayPage (const juce::String& name)
    : juce::Component (name)
    , background (GUIAssets::get ("DravoVisionBG.png"))
{
    setLookAndFeel (&displayLookAndFeel);

    if (background.isValid())
        setSize (background.getWidth() / 2, background.getHeight() / 2);
    else
        setSize (950, hitHeight);
}

OverlayPage::~OverlayPage()
{
    setLookAndFeel (nullptr);
}

void OverlayPage::paint (juce::Graphics& g)
{
    if (background.isValid())
        DisplayScaledImages::draw (g, background, getLocalBounds());
}
