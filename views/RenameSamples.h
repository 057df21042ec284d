#pragma once

#include "AlertPresenter.h"
#include "OverlayPage.h"
#include "PageColours.h"
#include "SampleRow.h"

#include "widgets/FileDialog.h"
#include "widgets/NonFocusableTextButton.h"
#include "widgets/PopupLookAndFeel.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class VornakiteAudioProcessor;

/** The "Save Cassette" page: one row per track to rename the samples that
    are stored under their names, then CANCEL or SAVE. Names are set on the
    tracks directly; the page remembers the names it found when it was shown
    and puts them back when it is hidden, so only a successful save keeps a
    rename. Closing the editor while the page is open counts as CANCEL.

    Thread contract: message thread only; the chooser's callback and the Tab
    step are guarded by a safe reference to the page.
*/
class RenameSamples : public OverlayPage,
                      private juce::Button::Listener
{
public:
    explicit RenameSamples (VornakiteAudioProcessor& processor);
    ~RenameSamples() override;

    void refreshRows();
    void captureNameOverrides();
    void closeAfterSave();

    /** What the save dialog returned: saves there, or shows why it could not. */
    void handleSaveResult (const juce::File& file);

    /** The file the save dialog proposes: the patch's name (or "Untitled")
        with ".cassette", in the current cassette's folder, the last
        cassette folder or else the cassettes folder. */
    juce::File getProposedSaveFile() const;

    int getNumRows() const noexcept { return (int) rows.size(); }
    SampleRow* getRow (int trackNumber) const;
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }

    /** Opens the save dialog at the proposed file; the native chooser unless
        a test puts its own in place (it then calls handleSaveResult). */
    std::function<void (const juce::File& proposed)> showSaveDialog;

    /** Shows the failure box; tests answer it themselves. */
    AlertPresenter* alerts = &AlertPresenter::getDefault();

    bool hitTest (int x, int y) override { return juce::Component::hitTest (x, y); }
    void resized() override;
    void visibilityChanged() override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    void buttonClicked (juce::Button* button) override;
    void restoreNameOverrides();
    void launchSaveChooser (const juce::File& proposed);

    VornakiteAudioProcessor& processor;
    PageLookAndFeel lookAndFeel;
    juce::Label title, explanation;
    std::vector<std::unique_ptr<SampleRow>> rows;
    NonFocusableTextButton cancelButton{"CANCEL"}, saveButton{"SAVE"};
    FileDialog fileDialog;
    std::array<std::optional<juce::String>, 4> rememberedOverrides;
};
