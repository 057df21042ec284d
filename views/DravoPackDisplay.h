#pragma once

#include "DisplayLookAndFeel.h"
#include "DravoPackActionOverlay.h"
#include "DravoPackDownloadDisplay.h"
#include "DravoPackInstalledPage.h"
#include "DravoPackTabs.h"
#include "OverlayPage.h"
#include "SearchPathDisplay.h"
#include "core/VornakiteAudioProcessor.h"
#include "widgets/NonFocusableTextButton.h"
#include "widgets/PopupLookAndFeel.h"

#include <vector>

/**
    The sample-pack overlay: title, the tabs "Installed", "Downloads" and
    "User Folders" (overlay pages 5, 6 and 2), a close button, the three
    pages and a confirmation panel above them. A tab click asks the processor
    for the page; the main area shows the overlay and calls showPage.

    It also asks, after an update has installed a newer copy of a pack whose
    older file lies outside the download folder, whether that file should go
    to the trash.

    Thread contract: message thread only; packsChanged arrives there through
    the processor's asynchronous update.
*/
class DravoPackDisplay : public OverlayPage,
                         private juce::Button::Listener,
                         private VornakiteAudioProcessor::UIListener
{
public:
    explicit DravoPackDisplay (VornakiteAudioProcessor& processor);
    ~DravoPackDisplay() override;

    /** Which of the pack pages shows (the processor's overlay page number). */
    void showPage (int newPage);
    int getPage() const noexcept { return currentPage; }

    /** Shows the next clean-up question, if one is due and the panel is free. */
    void showPendingCleanupRequest();

    DravoPackTabs& getTabs() noexcept { return tabs; }
    DravoPackActionOverlay& getActionOverlay() noexcept { return actionOverlay; }
    DravoPackInstalledPage& getInstalledPage() noexcept { return installedPage; }
    DravoPackDownloadDisplay& getDownloadDisplay() noexcept { return downloadDisplay; }
    SearchPathDisplay& getSearchPathDisplay() noexcept { return searchPathDisplay; }
    juce::Button& getCloseButton() noexcept { return closeButton; }

    void visibilityChanged() override;
    void resized() override;

private:
    using CleanupRequest = DravoPackDownloadManager::CleanupRequest;

    /** Draws the close button as a thin cross in a frame. */
    struct CloseButtonLookAndFeel : juce::LookAndFeel_V4
    {
        juce::Colour glyphColour{0xff000000};

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    };

    void buttonClicked (juce::Button* button) override;
    void packsChanged() override;

    void applyPage();
    void hideActionOverlay();
    void confirmRemoval (const CleanupRequest& request);
    void removePreviousFile (const juce::File& previousFile);

    VornakiteAudioProcessor& processor;
    DisplayLookAndFeel lookAndFeel;
    juce::Label titleLabel;
    CloseButtonLookAndFeel closeButtonLookAndFeel;
    NonFocusableTextButton closeButton;
    DravoPackTabs tabs;
    DravoPackActionOverlay actionOverlay;
    DravoPackInstalledPage installedPage;
    DravoPackDownloadDisplay downloadDisplay;
    SearchPathDisplay searchPathDisplay;
    int currentPage = 5;

    /** Requests whose new file the registry did not list yet, or whose question
        a page change took away unanswered; tried again at the next call. */
    std::vector<CleanupRequest> waitingRequests;

    /** The request whose question the panel shows. */
    std::optional<CleanupRequest> askedRequest;
};
