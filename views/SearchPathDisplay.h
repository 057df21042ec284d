#pragma once

#include "PathListComponent.h"
#include "widgets/NonFocusableTextButton.h"

#include <memory>

class VornakiteAudioProcessor;
class Preferences;

/**
    The "User Folders" page of the pack overlay: the folders, beside the two
    built-in ones, in which packs are looked for. Every edit is saved to the
    preferences at once and asks the registry for a rescan.

    Thread contract: message thread only.
*/
class SearchPathDisplay : public juce::Component,
                          private juce::Button::Listener,
                          private PathListComponent::Listener
{
public:
    explicit SearchPathDisplay (VornakiteAudioProcessor& processor);
    ~SearchPathDisplay() override;

    static juce::String getHelpText();

    PathListComponent& getPathList() noexcept { return pathList; }
    juce::TextButton& getShowFolderButton() noexcept { return showFolderButton; }
    juce::Label& getHelpLabel() noexcept { return helpLabel; }

    void updateShowFolderButton();

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void buttonClicked (juce::Button* button) override;
    void pathListChanged (PathListComponent&) override;
    void pathSelectionChanged (PathListComponent&) override;

    VornakiteAudioProcessor& processor;
    PathListComponent pathList;
    NonFocusableTextButton showFolderButton{"Show Folder"};
    juce::Label helpLabel;
    std::shared_ptr<Preferences> preferences;
    bool isSyncing = false;
};
