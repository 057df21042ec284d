#pragma once

#include "DravoPackListComponent.h"
#include "widgets/NonFocusableTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

class VornakiteAudioProcessor;

/**
    The "Installed" page of the pack overlay: every pack the registry found,
    with "Show in Folder", "Visit Link" for the selected pack and "Rescan
    Dravopacks".

    Thread contract: message thread only.
*/
class DravoPackInstalledPage : public juce::Component,
                               private juce::Button::Listener
{
public:
    explicit DravoPackInstalledPage (VornakiteAudioProcessor& processor);
    ~DravoPackInstalledPage() override;

    /** Set by the overlay: asks before the link opens. */
    std::function<void (const juce::URL&)> onVisitLink;

    DravoPackListComponent& getList() noexcept { return packList; }
    const std::optional<DravoPackInfo>& getSelectedPack() const noexcept { return selectedPack; }
    juce::TextButton& getShowInFolderButton() noexcept { return showInFolderButton; }
    juce::TextButton& getRescanButton() noexcept { return rescanButton; }
    juce::TextButton& getVisitLinkButton() noexcept { return visitLinkButton; }

    void updateButtons();

    void visibilityChanged() override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void buttonClicked (juce::Button* button) override;
    void refill();

    VornakiteAudioProcessor& processor;
    DravoPackListComponent packList;
    std::optional<DravoPackInfo> selectedPack;
    NonFocusableTextButton showInFolderButton{"Show in Folder"}, rescanButton{"Rescan Dravopacks"}, visitLinkButton{"Visit Link"};
};
