/*
 * Lists the download manager's catalogue in a list box, with one RowComponent per row, and drives
 * a single install button from the selected row and its job. refresh reads one snapshot, copies
 * its jobs, and rebuilds and sorts the rows against the installed packs. It then resets the status
 * text and both buttons; it runs on every manager change and whenever the page is shown. Selection
 * survives rebuilds by catalogue id. Clicks go back to the manager as a start or a cancel, or to
 * onVisitLink for the link.
 */
#include "DravoPackDownloadDisplay.h"

#include "PackPageLayout.h"
#include "core/VornakiteAudioProcessor.h"
#include "widgets/EditorHelpers.h"

namespace
{
    using JobState = DravoPackDownloadManager::JobState;

    // These are the two states a click on the install button cancels.
    bool isWaitingOrDownloading (JobState s) { return s == JobState::queued || s == JobState::downloading; }
} // namespace

//==============================================================================
DravoPackDownloadDisplay::RowComponent::RowComponent()
{
    // Rows take no clicks, so the list box under them handles selection.
    setInterceptsMouseClicks (false, false);
    progressBar.setInterceptsMouseClicks (false, false);
    // The bar is half transparent so the row's text stays readable under it.
    progressBar.setAlpha (0.5f);
    addChildComponent (progressBar);
}

void DravoPackDownloadDisplay::RowComponent::update (const Row& newRow, std::optional<DownloadJob> newJob, bool selected)
{
    row = newRow;
    isSelected = selected;
    job = std::move (newJob);

    // With no job the state is empty and none of the comparisons below match; progress then keeps
    // its last value behind a hidden bar.
    const auto state = job.has_value() ? std::optional<JobState> (job->state) : std::nullopt;

    // A value outside 0..1 makes a juce::ProgressBar spin, so -1 gives verifying and installing a
    // busy bar without a percentage.
    if (state == JobState::downloading)
        progress = juce::jlimit (0.0, 1.0, job->progress);
    else if (state == JobState::verifying || state == JobState::installing)
        progress = -1.0;

    const bool showBar = state == JobState::downloading || state == JobState::verifying || state == JobState::installing;
    progressBar.setVisible (showBar);

    if (showBar)
        progressBar.toFront (false);

    repaint();
}

void DravoPackDownloadDisplay::RowComponent::paint (juce::Graphics& g)
{
    // A component never given a row in range paints nothing.
    if (!row.has_value())
        return;

    // The queued shade and the selection shade stack when both apply.
    if (job.has_value() && job->state == JobState::queued)
        g.fillAll (juce::Colours::black.withAlpha (0.08f));

    if (isSelected)
        g.fillAll (juce::Colours::black.withAlpha (0.1f));

    const auto status = row->getStatus();
    // Installed and unsupported entries draw in half-alpha grey, since neither can be installed
    // from here.
    const bool grey = status == InstallStatus::installed || status == InstallStatus::unsupported;
    g.setColour (juce::Colours::black.withAlpha (grey ? 0.5f : 1.0f));
    g.setFont (packPageFont (14.0f));

    const int h = getHeight();
    using C = PackListColumns;
    const auto& item = row->item;
    // Each column ends 8 px before the next one starts, for example name width = maker - name - 8;
    // the size column is right-aligned to 8 px from the row's edge.
    g.drawText (item.displayName, C::name, 0, C::maker - C::name - 8, h, juce::Justification::centredLeft, true);
    g.drawText (item.developer, C::maker, 0, C::version - C::maker - 8, h, juce::Justification::centredLeft, true);
    g.drawText (item.version, C::version, 0, C::size - C::version - 8, h, juce::Justification::centredLeft, true);
    g.drawText (formatByteSize (item.sizeBytes), C::size, 0, getWidth() - C::size - 8, h, juce::Justification::centredRight, true);
}

void DravoPackDownloadDisplay::RowComponent::resized()
{
    progressBar.setBounds (getLocalBounds());
}

//==============================================================================
void DravoPackDownloadDisplay::ListFrame::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black);
    g.drawRect (getLocalBounds(), 1);
}

//==============================================================================
DravoPackDownloadDisplay::DravoPackDownloadDisplay (VornakiteAudioProcessor& p)
    : processor (p)
{
    // The text shows until the first refresh replaces it.
    statusLabel.setFont (packPageFont (14.0f));
    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setColour (juce::Label::textColourId, juce::Colours::black);
    statusLabel.setText ("Loading catalog...", juce::dontSendNotification);
    addAndMakeVisible (statusLabel);

    listBox.setModel (this);
    listBox.setRowHeight (24);
    listBox.setMultipleSelectionEnabled (false);
    // The list box draws no background or outline of its own; ListFrame draws the border, and the
    // list sits 2 px inside it.
    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    listBox.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    listBox.setOutlineThickness (0);
    listFrame.addAndMakeVisible (listBox);
    addAndMakeVisible (listFrame);

    for (auto* button : {&installButton, &visitLinkButton})
    {
        button->addListener (this);
        // Both buttons stay disabled until the update methods find a selected row.
        button->setEnabled (false);
        addAndMakeVisible (*button);
    }

    promoLabel.setText ("Download free Dravopacks\nfrom our web site!", juce::dontSendNotification);
    promoLabel.setFont (packPageFont (14.0f));
    promoLabel.setJustificationType (juce::Justification::topLeft);
    promoLabel.setColour (juce::Label::textColourId, juce::Colours::black);
    promoLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (promoLabel);

    // Why the selected entry's download failed, in the download manager's words.
    failureLabel.setFont (packPageFont (12.0f));
    failureLabel.setJustificationType (juce::Justification::topLeft);
    failureLabel.setColour (juce::Label::textColourId, juce::Colours::black);
    failureLabel.setInterceptsMouseClicks (false, false);
    failureLabel.setMinimumHorizontalScale (1.0f);
    // Hidden until updateInstallButton finds a failed job for the selected row.
    addChildComponent (failureLabel);

    // Paired with removeListener in the destructor, so the manager never calls a destroyed page.
    processor.getDownloadManager().addListener (this);
}

DravoPackDownloadDisplay::~DravoPackDownloadDisplay()
{
    processor.getDownloadManager().removeListener (this);

    for (auto* button : {&installButton, &visitLinkButton})
        button->removeListener (this);

    // The list box is detached from this model before the members are destroyed.
    listBox.setModel (nullptr);
}

std::optional<DravoPackDownloadDisplay::DownloadJob> DravoPackDownloadDisplay::findJob (const juce::String& id) const
{
    // A linear search by catalogue id returns a copy of the job, or nothing when the entry has no
    // job.
    for (auto& job : jobs)
        if (job.id == id)
            return job;

    return std::nullopt;
}

void DravoPackDownloadDisplay::refresh()
{
    // A single snapshot keeps the jobs, the catalogue and the loading flags from one state of the
    // manager.
    const auto snapshot = processor.getDownloadManager().getSnapshot();
    jobs = snapshot.jobs;
    rebuildRows (snapshot.catalog);

    juce::String text;

    // An error wins over loading, and loading wins over an empty list. An empty text hides the
    // label and leaves the list visible.
    if (snapshot.catalogError.isNotEmpty())
        text = snapshot.catalogError;
    else if (snapshot.catalogLoading || !snapshot.catalogLoaded)
        text = "Loading catalog...";
    else if (rows.empty())
        text = "No downloads available.";

    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setVisible (text.isNotEmpty());

    updateInstallButton();
    updateVisitLinkButton();
}

void DravoPackDownloadDisplay::rebuildRows (const std::vector<DravoPackDownloadManager::CatalogItem>& catalog)
{
    // The selection is kept by id, because sorting can move the entry to another index.
    std::optional<juce::String> selectedId;

    if (const auto* selected = getSelectedRow())
        selectedId = selected->item.id;

    // Without a registry, each entry is compared against an empty list, so it rates as install or
    // unsupported.
    const auto installed = processor.getPackRegistry() != nullptr ? processor.getPackRegistry()->getPackInfos()
                                                                  : std::vector<DravoPackInfo>();
    rows.clear();

    for (auto& item : catalog)
        rows.push_back ({item, (int) Row::statusOf (item, installed)});

    // stable_sort keeps catalogue order among rows that compareRows ranks as equal.
    std::stable_sort (rows.begin(), rows.end(), Row::compareRows);

    listBox.updateContent();
    // If the remembered id is gone from the new catalogue, no row stays selected.
    listBox.deselectAllRows();

    if (selectedId.has_value())
    {
        for (size_t i = 0; i < rows.size(); ++i)
        {
            if (rows[i].item.id == *selectedId)
            {
                listBox.selectRow ((int) i);
                break;
            }
        }
    }

    listBox.repaint();
}

const DravoPackDownloadDisplay::Row* DravoPackDownloadDisplay::getSelectedRow() const
{
    const auto index = listBox.getSelectedRow();
    // No selection (-1) and an index left over from longer rows both give nullptr.
    return index >= 0 && index < (int) rows.size() ? &rows[(size_t) index] : nullptr;
}

void DravoPackDownloadDisplay::updateInstallButton()
{
    const auto* row = getSelectedRow();
    const auto job = row != nullptr ? findJob (row->item.id) : std::nullopt;
    const auto state = job.has_value() ? std::optional<JobState> (job->state) : std::nullopt;

    // The failure text belongs only to a failed job; in every other case, including no selection,
    // the label is cleared and hidden.
    const auto failure = state == JobState::failed ? job->message : juce::String();
    failureLabel.setText (failure, juce::dontSendNotification);
    failureLabel.setVisible (failure.isNotEmpty());

    if (row == nullptr)
    {
        installButton.setButtonText ("Install Dravopack");
        installButton.setEnabled (false);
        return;
    }

    // A click cancels queued and downloading jobs, so the button stays enabled for them. Verifying
    // and installing cannot be interrupted and disable it.
    if (state.has_value() && isWaitingOrDownloading (*state))
    {
        installButton.setButtonText ("Cancel Download");
        installButton.setEnabled (true);
    }
    else if (state == JobState::verifying || state == JobState::installing)
    {
        installButton.setButtonText (state == JobState::verifying ? "Verifying..." : "Installing...");
        installButton.setEnabled (false);
    }
    else if (state == JobState::failed)
    {
        installButton.setButtonText ("Retry Download");
        // Retry is offered only while the entry itself is still installable.
        installButton.setEnabled (row->isInstallable());
    }
    else
    {
        // With no active job the text follows the status; an update status, for example, reads
        // "Update Dravopack".
        installButton.setButtonText (Row::getStatusText (row->getStatus()));
        installButton.setEnabled (row->isInstallable());
    }
}

void DravoPackDownloadDisplay::updateVisitLinkButton()
{
    const auto* row = getSelectedRow();
    // The link is enabled only for a selected entry with a non-empty website address.
    visitLinkButton.setEnabled (row != nullptr && !row->item.websiteUrl.isEmpty());
}

void DravoPackDownloadDisplay::buttonClicked (juce::Button* button)
{
    const auto* row = getSelectedRow();

    if (row == nullptr)
        return;

    auto& manager = processor.getDownloadManager();

    if (button == &installButton)
    {
        const auto job = findJob (row->item.id);

        // Cancelling comes before the installable check, so a running download can be stopped
        // whatever the row's status.
        if (job.has_value() && isWaitingOrDownloading (job->state))
        {
            manager.cancelDownload (row->item.id);
            return;
        }

        if (!row->isInstallable())
            return;

        std::optional<juce::File> replaced;

        // An old file goes with the download only for an update whose installed copy exists
        // outside the download folder. Install and full-version rows pass none.
        if (row->getStatus() == InstallStatus::update && processor.getPackRegistry() != nullptr)
            for (auto& pack : processor.getPackRegistry()->getPackInfos())
                if (pack.packID == row->item.packID && !pack.inDownloadFolder && pack.file.existsAsFile())
                {
                    replaced = pack.file;
                    break;
                }

        manager.startDownload (row->item.id, replaced);
    }
    else if (button == &visitLinkButton)
    {
        // The page opens nothing itself; the overlay decides what to do with the link.
        if (onVisitLink)
            onVisitLink (row->item.websiteUrl);
    }
}

int DravoPackDownloadDisplay::getNumRows()
{
    return (int) rows.size();
}

juce::Component* DravoPackDownloadDisplay::refreshComponentForRow (int row, bool selected, juce::Component* existing)
{
    auto* component = dynamic_cast<RowComponent*> (existing);

    // An existing RowComponent is reused; any other component is deleted and replaced, and the
    // list box owns what is returned.
    if (component == nullptr)
    {
        delete existing;
        component = new RowComponent();
    }

    // For an index beyond rows the component comes back without update and paints nothing.
    if (row >= 0 && row < (int) rows.size())
        component->update (rows[(size_t) row], findJob (rows[(size_t) row].item.id), selected);

    return component;
}

void DravoPackDownloadDisplay::selectedRowsChanged (int)
{
    updateInstallButton();
    updateVisitLinkButton();
    // updateContent lets the row components repaint with their new selected flag.
    listBox.updateContent();
    repaint();
}

void DravoPackDownloadDisplay::downloadManagerChanged()
{
    // The rows are refreshed first, so that onManagerChanged sees the page in its new state.
    refresh();

    if (onManagerChanged)
        onManagerChanged();
}

void DravoPackDownloadDisplay::visibilityChanged()
{
    if (!isVisible())
        return;

    refresh();

    // The catalogue is asked for after the current message returns. The SafePointer skips the call
    // if the page is deleted first.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<DravoPackDownloadDisplay> (this)]
                                     {
        if (auto* page = safe.getComponent())
            page->processor.getDownloadManager().requestCatalog(); });
}

bool DravoPackDownloadDisplay::hitTest (int x, int y)
{
    // Points below pageBottom are not claimed, so clicks there pass to whatever lies beneath.
    return y < PackPageLayout::pageBottom && juce::Component::hitTest (x, y);
}

void DravoPackDownloadDisplay::paint (juce::Graphics& g)
{
    drawPackListHeader (g);
}

void DravoPackDownloadDisplay::resized()
{
    listFrame.setBounds (PackPageLayout::list);
    listBox.setBounds (listFrame.getLocalBounds().reduced (2));
    // The status text sits in the same inset area as the list, behind the list's transparent
    // background.
    statusLabel.setBounds (PackPageLayout::list.reduced (2));
    promoLabel.setBounds (PackPageLayout::note);
    installButton.setBounds (PackPageLayout::side.getX(), PackPageLayout::side.getY() + 55, PackPageLayout::side.getWidth(), 30);
    visitLinkButton.setBounds (700, 227, 150, 30);
    // The failure text runs from y 267 down to the list's bottom, in the note column under the
    // buttons.
    failureLabel.setBounds (PackPageLayout::note.getX(), 267, PackPageLayout::note.getWidth(), PackPageLayout::list.getBottom() - 267);
}
