/*
 * Lets the user edit the folders searched for packs, keeping the on-screen list, the stored
 * preferences and the processor's pack scan in step. When the page is shown, visibilityChanged
 * loads the stored folders into the list. Each edit goes through pathListChanged, which filters
 * the list through DravoPackRegistry::getUserSearchPaths, saves it and asks the processor to
 * rescan. The isSyncing flag marks list changes the component makes itself; while it is set,
 * pathListChanged only updates the Show Folder button, so those changes are neither saved nor
 * rescanned.
 */
#include "SearchPathDisplay.h"

#include "PackPageLayout.h"
#include "common/DesktopLauncher.h"
#include "core/Preferences.h"
#include "core/VornakiteAudioProcessor.h"

namespace
{
    // Compares the paths' joined text, so the same folders in a different order count as
    // different.
    bool sameFolders (const juce::FileSearchPath& a, const juce::FileSearchPath& b)
    {
        return a.toString() == b.toString();
    }
} // namespace

SearchPathDisplay::SearchPathDisplay (VornakiteAudioProcessor& p)
    : processor (p)
    , preferences (Preferences::getInstance())
{
    addAndMakeVisible (pathList);
    pathList.addListener (this);

    showFolderButton.setEnabled (false);
    showFolderButton.addListener (this);
    addAndMakeVisible (showFolderButton);

    helpLabel.setText (getHelpText(), juce::dontSendNotification);
    helpLabel.setFont (packPageFont (14.0f));
    helpLabel.setJustificationType (juce::Justification::topLeft);
    helpLabel.setColour (juce::Label::textColourId, juce::Colours::black);
    helpLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (helpLabel);
}

SearchPathDisplay::~SearchPathDisplay()
{
    showFolderButton.removeListener (this);
    pathList.removeListener (this);
}

juce::String SearchPathDisplay::getHelpText()
{
    return juce::String ("Add folders where Dravolune should look for Dravopacks.\n\nUse '+' or drag folders in from ") + "your file manager" + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 changes apply immediately."));
}

void SearchPathDisplay::updateShowFolderButton()
{
    showFolderButton.setEnabled (pathList.getSelectedFolder().isDirectory());
}

void SearchPathDisplay::visibilityChanged()
{
    if (!isVisible())
        return;

    // Only the page being shown reaches this point; the stored list replaces the displayed one
    // without being written back.
    const juce::ScopedValueSetter<bool> syncing (isSyncing, true);
    const auto stored = DravoPackRegistry::getUserSearchPaths (preferences->getSearchPath());

    // Only a real difference resets the list, so showing the page again does not lose the current
    // selection for nothing.
    if (!sameFolders (stored, pathList.getPaths()))
    {
        pathList.setPaths (stored);
        pathList.notifyChanged();
    }

    updateShowFolderButton();
}

void SearchPathDisplay::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black.withAlpha (0.75f));
    g.setFont (packPageFont (12.0f, true));
    g.drawText ("User Folder", 56, 112, 620, 18, juce::Justification::centredLeft, true);
}

void SearchPathDisplay::resized()
{
    pathList.setBounds (PackPageLayout::list);
    helpLabel.setBounds (PackPageLayout::note);
    showFolderButton.setBounds (PackPageLayout::side.getX(), PackPageLayout::note.getBottom() - 30, PackPageLayout::side.getWidth(), 30);
}

void SearchPathDisplay::buttonClicked (juce::Button* button)
{
    if (button != &showFolderButton)
        return;

    // A selected entry whose folder is gone has no directory to open, and the button is disabled
    // for it anyway.
    if (const auto folder = pathList.getSelectedFolder(); folder.isDirectory())
        DesktopLauncher::openFolder (folder);
}

void SearchPathDisplay::pathSelectionChanged (PathListComponent&)
{
    updateShowFolderButton();
}

void SearchPathDisplay::pathListChanged (PathListComponent&)
{
    updateShowFolderButton();

    if (isSyncing)
        return;

    // User edits are filtered the same way as the stored paths, so what is saved matches what the
    // page shows when it opens again.
    const auto cleaned = DravoPackRegistry::getUserSearchPaths (pathList.getPaths());

    if (!sameFolders (cleaned, pathList.getPaths()))
    {
        // Puts the filtered list back in place; the notification this raises returns early, so
        // saving and rescanning happen once below.
        const juce::ScopedValueSetter<bool> syncing (isSyncing, true);
        pathList.setPaths (cleaned);
        pathList.notifyChanged();
    }

    preferences->setSearchPath (pathList.getPaths());
    processor.rescanPacks();
}
