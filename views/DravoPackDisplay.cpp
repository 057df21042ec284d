/*
 * Builds the pack overlay and routes its tabs, pages and confirmation panel. A tab click goes to
 * the processor, which calls back showPage, and applyPage then shows one of the three pages. Link
 * requests from the installed and download pages become questions on the action overlay. Clean-up
 * requests for an older pack file are gathered from waitingRequests first and then from the
 * download manager's queue. showPendingCleanupRequest asks at most one at a time and holds it in
 * askedRequest. hideActionOverlay puts an unanswered one back at the front, and each answered
 * question calls showPendingCleanupRequest again so the next request follows.
 */
#include "DravoPackDisplay.h"

#include "PackPageLayout.h"
#include "common/DesktopLauncher.h"
#include "common/TrashFolder.h"

//==============================================================================
void DravoPackDisplay::CloseButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                                     bool highlighted, bool down)
{
    // An idle button gets no background; only hover or press shades it behind the cross.
    if (!down && !highlighted)
        return;

    // Pressed shades more than hovered: 18% against 10% of the glyph colour.
    g.setColour (glyphColour.withAlpha (down ? 0.18f : 0.10f));
    g.fillRect (button.getLocalBounds());
}

void DravoPackDisplay::CloseButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (glyphColour.withAlpha (button.isEnabled() ? 0.95f : 0.35f));

    const auto b = button.getLocalBounds().toFloat();
    // The cross is inset 3 px on every side, and the clamp keeps a button under 6 px from getting
    // a negative size; a 20x20 button draws its cross from (3,3) to (17,17).
    const auto w = juce::jmax (0.0f, b.getWidth() - 6.0f), h = juce::jmax (0.0f, b.getHeight() - 6.0f);
    const auto x = b.getX() + 3.0f, y = b.getY() + 3.0f;
    g.drawLine (x, y, x + w, y + h, 1.5f);
    g.drawLine (x + w, y, x, y + h, 1.5f);
    g.drawRect (b, 1.0f);
}

//==============================================================================
DravoPackDisplay::DravoPackDisplay (VornakiteAudioProcessor& p)
    : OverlayPage ("DravoPackDisplay")
    , processor (p)
    , installedPage (p)
    , downloadDisplay (p)
    , searchPathDisplay (p)
{

    titleLabel.setText ("Dravopacks", juce::dontSendNotification);
    titleLabel.setFont (packPageFont (20.0f, true));
    titleLabel.setJustificationType (juce::Justification::left);
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::black);
    // The title lies over the tabs' row (see resized) and is raised above them, so it passes
    // clicks through to the tabs.
    titleLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (titleLabel);

    closeButton.setLookAndFeel (&closeButtonLookAndFeel);
    closeButton.addListener (this);
    addAndMakeVisible (closeButton);

    // A tab click does not switch pages here; the processor gets the page number and the change
    // comes back through showPage.
    tabs.onTabSelected = [this] (DravoPackTabs::Tab tab)
    { processor.setOverlayPage (DravoPackTabs::pageOf (tab)); };
    addAndMakeVisible (tabs);

    addAndMakeVisible (installedPage);
    // These two pages start hidden; applyPage decides which page shows.
    addChildComponent (downloadDisplay);
    addChildComponent (searchPathDisplay);

    installedPage.onVisitLink = [this] (const juce::URL& url)
    { actionOverlay.showVisitLink (url); };
    downloadDisplay.onVisitLink = [this] (const juce::URL& url)
    { actionOverlay.showVisitLink (url); };
    // A manager change may have queued a clean-up request, so one is looked for after the download
    // page has refreshed.
    downloadDisplay.onManagerChanged = [this]
    { showPendingCleanupRequest(); };
    addChildComponent (actionOverlay);

    // The pages were added after these, so these are raised again; actionOverlay comes last and
    // ends up above everything.
    for (auto* c : std::initializer_list<juce::Component*>{&titleLabel, &tabs, &closeButton, &actionOverlay})
        c->toFront (false);

    processor.addUIListener (this);
    setLookAndFeel (&lookAndFeel);
    // Running the layout here gives the pages their height even before this component has a size,
    // because resized fixes their bottom edge.
    resized();
}

DravoPackDisplay::~DravoPackDisplay()
{
    processor.removeUIListener (this);
    closeButton.removeListener (this);
    closeButton.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void DravoPackDisplay::resized()
{
    titleLabel.setBounds (50, 66, 225, 29);
    tabs.setBounds (50, 66, 840, 29);
    closeButton.setBounds (870, 72, 20, 20);

    auto area = getLocalBounds();
    // Pages and the panel end at PackPageLayout::pageBottom whatever this component's height is;
    // the jmax keeps that bottom from going above the top.
    area.setBottom (juce::jmax (area.getY(), PackPageLayout::pageBottom));

    for (auto* c : std::initializer_list<juce::Component*>{&actionOverlay, &installedPage, &downloadDisplay, &searchPathDisplay})
        c->setBounds (area);
}

void DravoPackDisplay::showPage (int newPage)
{
    currentPage = newPage;
    applyPage();
}

void DravoPackDisplay::hideActionOverlay()
{
    // A clean-up question taken away unanswered is asked again later; its
    // file stays until the user decides.
    if (askedRequest.has_value() && actionOverlay.isVisible())
        waitingRequests.insert (waitingRequests.begin(), std::move (*askedRequest));

    askedRequest.reset();
    actionOverlay.hide();
}

void DravoPackDisplay::applyPage()
{
    // Any open question is withdrawn first, and its request is kept for the check at the end.
    hideActionOverlay();

    // Page 2 shows the folder page, page 6 the downloads, and any other number the installed page.
    installedPage.setVisible (currentPage != 2 && currentPage != 6);
    downloadDisplay.setVisible (currentPage == 6);
    searchPathDisplay.setVisible (currentPage == 2);
    tabs.setCurrentTab (DravoPackTabs::tabForPage (currentPage));

    if (installedPage.isVisible())
        if (auto* registry = processor.getPackRegistry())
            installedPage.getList().setPacks (registry->getPackInfos());

    // The request withdrawn above, or a new one, can now be asked over the new page.
    showPendingCleanupRequest();
}

void DravoPackDisplay::visibilityChanged()
{
    if (isVisible())
    {
        applyPage();
        return;
    }

    // A hidden overlay withdraws its question so the request waits, rather than being answered
    // unseen.
    hideActionOverlay();
    downloadDisplay.setVisible (false);
    searchPathDisplay.setVisible (false);
}

void DravoPackDisplay::packsChanged()
{
    // A rescan may now list the new file that a waiting request needed, so the check runs again
    // below.
    if (auto* registry = processor.getPackRegistry())
        installedPage.getList().setPacks (registry->getPackInfos());

    downloadDisplay.refresh();
    showPendingCleanupRequest();
}

void DravoPackDisplay::buttonClicked (juce::Button* button)
{
    // The processor closes the current page; this component does not hide itself.
    if (button == &closeButton)
        processor.closeOverlayPage (currentPage);
}

void DravoPackDisplay::showPendingCleanupRequest()
{
    // Nothing is asked while hidden or while the panel holds another question, whether a link or a
    // clean-up; requests stay queued until a later call.
    if (!isVisible() || actionOverlay.isVisible())
        return;

    // The panel is hidden here, so the previous question was answered or cancelled.
    askedRequest.reset(); // answered or cancelled

    auto* registry = processor.getPackRegistry();

    // Requests that waited for a rescan come first, then the manager's queue.
    auto candidates = std::exchange (waitingRequests, {});

    // The manager's whole queue is drained on each call; afterwards every request lives in
    // waitingRequests or askedRequest.
    while (auto next = processor.getDownloadManager().popCleanupRequest())
        candidates.push_back (std::move (*next));

    bool shown = false;

    for (auto& request : candidates)
    {
        // Once one question is shown, the remaining candidates keep their order for a later call.
        if (shown)
        {
            waitingRequests.push_back (std::move (request));
            continue;
        }

        // A request whose old file is already gone is dropped for good.
        if (!request.previousFile.existsAsFile())
            continue; // nothing left to clean up

        const auto pack = registry != nullptr ? registry->getPack (request.packID) : nullptr;

        // A question is asked only once the registry lists the pack with request.newFile; a
        // missing registry keeps every request waiting.
        if (pack == nullptr || pack->getInfo().file != request.newFile)
        {
            waitingRequests.push_back (std::move (request)); // the registry has not seen the update yet
            continue;
        }

        // The question is built from request before the move below empties it.
        confirmRemoval (request);
        askedRequest = std::move (request);
        shown = true;
    }
}

void DravoPackDisplay::confirmRemoval (const CleanupRequest& request)
{
    const auto message = "\"" + request.displayName + "\" was updated successfully.\n\n" + "The previous file is still installed outside Dravolune's Downloads folder. Remove it now?";

    actionOverlay.showConfirmation ("Remove Old Dravopack?", message, "Remove",
                                    [this, previousFile = request.previousFile]
                                    {
                                        // Cleared first, so that if a failure question follows,
                                        // leaving the page does not queue this request again.
                                        askedRequest.reset();
                                        removePreviousFile (previousFile);
                                    });
}

void DravoPackDisplay::removePreviousFile (const juce::File& previousFile)
{
    // A file that is already gone counts as removed; both cases move straight on to the next
    // request.
    if (!previousFile.existsAsFile() || TrashFolder::moveToTrash (previousFile))
    {
        showPendingCleanupRequest();
        return;
    }

    // Confirming this second question opens the folder and continues with the next request;
    // cancelling leaves the rest queued until the next check.
    actionOverlay.showConfirmation ("Could Not Remove Dravopack",
                                    "Dravolune could not remove the previous file. You may not have permission to modify its folder.\n\n"
                                    "Show the file in its folder so you can remove it manually?",
                                    "Show in Folder",
                                    [this, previousFile]
                                    {
                                        DesktopLauncher::openFolder (previousFile);
                                        showPendingCleanupRequest();
                                    });
}
