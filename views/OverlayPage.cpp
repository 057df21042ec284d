#include "OverlayPage.h"

#include "editor/GUIAssets.h"

OverlayPage::OverlayPage (const juce::String& name)
    : juce::Component (name)
    , background (GUIAssets::get ("DravoVisionBG.png"))
{
    if (background.isValid())
        setSize (background.getWidth() / 2, background.getHeight() / 2);
    else
        setSize (950, hitHeight);
}

void OverlayPage::paint (juce::Graphics& g)
{
    if (background.isValid())
        g.drawImage (background, getLocalBounds().toFloat());
}

bool OverlayPage::hitTest (int x, int y)
{
    return y < hitHeight && juce::Component::hitTest (x, y);
}
