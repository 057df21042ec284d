#pragma once

#include "OverlayPage.h"
#include "PageColours.h"
#include "widgets/PanelImage.h"

#include "core/VornakiteAudioProcessor.h"
#include "widgets/FileDialog.h"
#include "widgets/HMButton.h"
#include "widgets/PopupLookAndFeel.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

/** The missing-samples page: the four tracks' samples, the missing ones at
    full strength with Find and Remove, the others dimmed. Find takes an
    audio file (relinks that track, one undo step "Load Sample"; the file
    its tree names already is read again, with no step), a cassette
    (relinks every missing cassette sample it holds under "Samples/", no undo
    step) or a pack (adds its folder to the pack search folders, rescans, and
    reloads that pack's missing samples once the pack is installed, clip edits
    kept). Clicks below the deck line pass to the panel.

    Thread contract: message thread only. The track and processor
    notifications it takes arrive on the message thread; the chooser's
    callback and the repaint are guarded by a safe reference.
*/
class MissingSamplesComponent : public OverlayPage,
                                private HMButton::Listener,
                                private TapeTrack::Listener,
                                private VornakiteAudioProcessor::UIListener
{
public:
    explicit MissingSamplesComponent (VornakiteAudioProcessor& processor);
    ~MissingSamplesComponent() override;

    void resized() override;

    /** Recomputes the labels, the buttons' visibility and the rows' alpha. */
    void updateRows();
    void repaintAsync();

    /** What the "Find" chooser returned, for the row whose button is named `buttonName`. */
    void handleChosenFile (const juce::File& file, const juce::String& buttonName);

    HMButton& getFindButton (int track) { return *findButtons[(size_t) track - 1]; }
    HMButton& getRemoveButton (int track) { return *removeButtons[(size_t) track - 1]; }
    HMButton& getCloseButton() { return *closeButton; }
    juce::Label& getNumberLabel (int track) { return numberLabels[(size_t) track - 1]; }
    juce::Label& getNameLabel (int track) { return nameLabels[(size_t) track - 1]; }
    juce::Label& getDetailLabel (int track) { return detailLabels[(size_t) track - 1]; }
    std::optional<juce::String> getPendingPackID() const { return pendingPackID; }
    juce::File getLastSearchFolder() const { return lastSearchFolder; }

    /** Where "Find" for the track opens: the missing sample's folder if it
        exists, the folder of the last find, the last sample folder. */
    juce::File getFindStartFolder (int track) const;
    FileDialog& getFileDialog() noexcept { return fileDialog; }

    /** "Find" of the row whose button is named `buttonName` ("Find 1" to "Find 4"). */
    void openFindChooser (const juce::String& buttonName);

private:
    void buttonReleased (HMButton* button) override;
    void sampleLoadingStarted (TapeTrack&, const juce::String&) override;
    void sampleLoaded (TapeTrack&, bool, bool) override;
    void sampleLoadingFailed (TapeTrack&, const juce::String&) override;
    void packsChanged() override;

    void relinkFromCassette (const juce::File& cassette);
    void relinkFromPack (const juce::File& pack);
    void relinkToFile (int track, const juce::File& file);
    void reloadPendingPack();

    VornakiteAudioProcessor& processor;
    PanelImage panel;
    std::array<std::unique_ptr<HMButton>, 4> findButtons, removeButtons;
    std::vector<juce::Label> numberLabels, nameLabels, detailLabels;
    std::unique_ptr<HMButton> closeButton;
    juce::File lastSearchFolder; // none until a find
    FileDialog fileDialog;
    std::optional<juce::String> pendingPackID;
    PageLookAndFeel lookAndFeel;
};
