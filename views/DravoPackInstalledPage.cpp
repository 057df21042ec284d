/*
 * Fills the Installed page's pack list from the processor's registry each time the page becomes
 * visible, and keeps the three buttons in step with the selected pack. The list's selection
 * callback stores a copy of the pack and re-evaluates the buttons. The click handlers act on that
 * stored copy. Rescan clears the selection through the same callback, so selectedPack and the
 * buttons are reset along one path.
 */
#include "DravoPackInstalledPage.h"

#include "PackPageLayout.h"
#include "common/DesktopLauncher.h"
#include "core/VornakiteAudioProcessor.h"

DravoPackInstalledPage::DravoPackInstalledPage (VornakiteAudioProcessor& p)
    : processor (p)
{
    // Every selection change ends here, so selectedPack always mirrors what the list last
    // reported, including an empty selection.
    packList.onSelectionChanged = [this] (std::optional<DravoPackInfo> pack)
    {
        selectedPack = std::move (pack);
        updateButtons();
    };

    addAndMakeVisible (packList);

    for (auto* button : {&showInFolderButton, &rescanButton, &visitLinkButton})
    {
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    updateButtons();
}

DravoPackInstalledPage::~DravoPackInstalledPage()
{
    for (auto* button : {&showInFolderButton, &rescanButton, &visitLinkButton})
        button->removeListener (this);

    // The lambda captures this, so it is cleared before the list member, which is destroyed after
    // this body, could still call it.
    packList.onSelectionChanged = nullptr;
}

void DravoPackInstalledPage::updateButtons()
{
    showInFolderButton.setEnabled (selectedPack.has_value() && selectedPack->fileExists);
    // A URL whose text is empty counts as no link, so the button stays disabled.
    visitLinkButton.setEnabled (selectedPack.has_value() && selectedPack->url.has_value() && selectedPack->url->toString (true).isNotEmpty());
    rescanButton.setEnabled (true);
}

void DravoPackInstalledPage::refill()
{
    // Without a registry the list keeps the rows it already has.
    if (auto* registry = processor.getPackRegistry())
        packList.setPacks (registry->getPackInfos());
}

void DravoPackInstalledPage::visibilityChanged()
{
    if (isVisible())
        refill();
}

bool DravoPackInstalledPage::hitTest (int x, int y)
{
    // Points at or below PackPageLayout::pageBottom are not part of this page, so clicks there
    // reach whatever lies beneath it.
    return y < PackPageLayout::pageBottom && juce::Component::hitTest (x, y);
}

void DravoPackInstalledPage::paint (juce::Graphics& g)
{
    drawPackListHeader (g);
}

void DravoPackInstalledPage::resized()
{
    packList.setBounds (PackPageLayout::list);
    showInFolderButton.setBounds (700, 132, 150, 30);
    visitLinkButton.setBounds (700, 172, 150, 30);
    rescanButton.setBounds (700, 320, 150, 30);
}

void DravoPackInstalledPage::buttonClicked (juce::Button* button)
{
    if (button == &showInFolderButton)
    {
        if (selectedPack.has_value() && selectedPack->fileExists)
            DesktopLauncher::openFolder (selectedPack->file);
    }
    else if (button == &rescanButton)
    {
        processor.rescanPacks();
        // The empty report below goes through the list's own callback, so selectedPack is cleared
        // the same way a user deselection would clear it.
        packList.getListBox().deselectAllRows();
        packList.repaint();

        if (packList.onSelectionChanged)
            packList.onSelectionChanged (std::nullopt);

        updateButtons();
    }
    else if (button == &visitLinkButton)
    {
        if (selectedPack.has_value() && selectedPack->url.has_value() && onVisitLink)
            onVisitLink (*selectedPack->url);
    }
}
