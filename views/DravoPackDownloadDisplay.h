#pragma once

#include "DravoPackDownloadRow.h"
#include "widgets/NonFocusableTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

class VornakiteAudioProcessor;

/**
    The "Downloads" page of the pack overlay: the online catalogue with each
    entry's status against the installed packs, one button that installs,
    updates, cancels or retries the selected entry, and "Visit Link". Running
    jobs show a bar over their row; a failed one's reason shows beside its
    "Retry Download". The page only reads the download
    manager's snapshots and calls its operations; it never downloads.

    Thread contract: message thread only. downloadManagerChanged is called
    on the message thread by the manager.
*/
class DravoPackDownloadDisplay : public juce::Component,
                                 private juce::Button::Listener,
                                 private juce::ListBoxModel,
                                 private DravoPackDownloadManager::Listener
{
public:
    using Row = DravoPackDownloadRow;
    using DownloadJob = DravoPackDownloadManager::DownloadJob;

    explicit DravoPackDownloadDisplay (VornakiteAudioProcessor& processor);
    ~DravoPackDownloadDisplay() override;

    /** Set by the overlay: asks before the link opens. */
    std::function<void (const juce::URL&)> onVisitLink;

    /** Set by the overlay: called after each refresh the manager caused. */
    std::function<void()> onManagerChanged;

    /** Re-reads the manager and the registry and rebuilds the rows. */
    void refresh();

    const std::vector<Row>& getRows() const noexcept { return rows; }
    std::optional<DownloadJob> findJob (const juce::String& id) const;
    juce::ListBox& getListBox() noexcept { return listBox; }
    juce::TextButton& getInstallButton() noexcept { return installButton; }
    juce::TextButton& getVisitLinkButton() noexcept { return visitLinkButton; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }

    /** Why the selected entry's download failed, below its "Retry Download";
        hidden unless that entry's last download failed. */
    juce::Label& getFailureLabel() noexcept { return failureLabel; }

    /** One row's look: its texts, the queued shade and the progress bar. */
    class RowComponent : public juce::Component
    {
    public:
        RowComponent();
        void update (const Row& row, std::optional<DownloadJob> job, bool selected);

        bool isBarShown() const { return progressBar.isVisible(); }
        double getProgress() const noexcept { return progress; }

        void paint (juce::Graphics& g) override;
        void resized() override;

    private:
        std::optional<Row> row;
        std::optional<DownloadJob> job;
        bool isSelected = false;
        double progress = 0.0;
        juce::ProgressBar progressBar{progress};
    };

    void visibilityChanged() override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    struct ListFrame : juce::Component
    {
        void paint (juce::Graphics& g) override;
    };

    void buttonClicked (juce::Button* button) override;
    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void downloadManagerChanged() override;

    void rebuildRows (const std::vector<DravoPackDownloadManager::CatalogItem>& catalog);
    void updateInstallButton();
    void updateVisitLinkButton();
    const Row* getSelectedRow() const;

    VornakiteAudioProcessor& processor;
    juce::Label statusLabel;
    ListFrame listFrame;
    juce::ListBox listBox;
    NonFocusableTextButton installButton{"Install Dravopack"}, visitLinkButton{"Visit Link"};
    juce::Label promoLabel, failureLabel;
    std::vector<Row> rows;
    std::vector<DownloadJob> jobs;
};
