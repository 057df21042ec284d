#pragma once

#include "ModalMenuAreaBlocker.h"
#include "PresetBrowser.h"
#include "widgets/FileDialog.h"
#include "widgets/HMButton.h"
#include "widgets/MenuLookAndFeel.h"
#include "widgets/NonFocusableTextButton.h"
#include "widgets/PanelImage.h"
#include "widgets/WidgetTicker.h"

#include "core/VornakiteAudioProcessor.h"

#include <atomic>
#include <memory>

class Preferences;

/** The menu bar above the main area: settings menu, undo and redo, the patch
    library, the preset browser with previous and next, loading and saving
    cassettes, input monitoring and the tape editor switch. A banner with an
    "Exit" button covers it during MIDI learn, a dark blocker while the
    cassette-save page is open.

    Thread contract: message thread, except monitoringStateChanged, which the
    transport calls on the audio thread: it only raises an atomic flag that the
    bar's timer turns into updateWidgetStates. The processor's UI notifications
    and the undo manager's change messages arrive on the message thread.
*/
class MenuArea : public juce::Component,
                 private HMButton::Listener,
                 private juce::Button::Listener,
                 private VornakiteAudioProcessor::UIListener,
                 private TapeTransport::Listener,
                 private juce::ChangeListener,
                 public WidgetTicker::Client
{
public:
    static constexpr int height = 29;

    MenuArea (VornakiteAudioProcessor& processor, juce::AudioProcessorValueTreeState& tree);
    ~MenuArea() override;

    PresetBrowser& getPresetBrowser() noexcept { return presetBrowser; }

    /** Brings every button's enabled, lit and tooltip state in step with the processor. */
    void updateWidgetStates();

    /** LOAD: opens the cassette chooser with the button lit until it closes. */
    void openCassetteChooser();
    /** updateWidgetStates at once on the message thread; from another thread a
        posted call that runs it if the bar still exists. */
    void updateWidgetStatesAsync();

    /** The settings menu as it stands now (built afresh at every opening). */
    juce::PopupMenu createSettingsMenu();

    /** What the cassette chooser does with the file it returns: an existing
        file opens as a cassette; anything else loads nothing. The load button
        goes dark in every case. */
    void cassetteChosen (const juce::File& file);

    enum class Control
    {
        monitor,
        tapeEditor,
        load,
        save,
        library,
        undo,
        redo,
        menu,
        previousPatch,
        nextPatch
    };
    HMButton& getButton (Control control);
    juce::Component& getBlocker() noexcept { return blocker; }
    juce::Component& getMidiLearnBanner() noexcept { return midiLearnBanner; }
    juce::Button& getMidiLearnExitButton() noexcept { return midiLearnExitButton; }
    juce::Label& getMidiLearnLabel() noexcept { return midiLearnLabel; }

    void resized() override;

    // HMButton::Listener (message thread)
    void buttonClicked (HMButton* button) override;
    void buttonReleased (HMButton* button) override;

private:
    // juce::Button::Listener (message thread)
    void buttonClicked (juce::Button* button) override;

    // VornakiteAudioProcessor::UIListener (message thread)
    void uiStateChanged() override { updateWidgetStatesAsync(); }
    void trackRecordingStateChanged() override { updateWidgetStatesAsync(); }
    void monitoringChanged() override { updateWidgetStatesAsync(); }
    void recordEnableChanged() override { updateWidgetStatesAsync(); }
    void unsupportedPatchVersionEncountered (int formatVersion) override;

    // TapeTransport::Listener (audio thread): raises the flag only.
    void monitoringStateChanged() override
    {
        monitoringChangePending.store (true);
        wakeTickerIfOnMessageThread();
    }

    // juce::ChangeListener (message thread): the undo history changed.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    bool tick() override;
    void stepPatch (int direction);
    void openLibraryMenu();
    void openSettingsMenu();

    VornakiteAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    MenuLookAndFeel menuLookAndFeel;
    PanelImage background;
    HMButton monitorButton, tapeEditorButton;
    PresetBrowser presetBrowser;
    HMButton loadButton, saveButton, libraryButton, undoButton, redoButton, menuButton;
    HMButton previousPatchButton, nextPatchButton;
    ModalMenuAreaBlocker blocker;
    PanelImage midiLearnBanner;
    NonFocusableTextButton midiLearnExitButton{"Exit"};
    juce::Label midiLearnLabel;
    std::shared_ptr<Preferences> preferences;
    FileDialog fileDialog;
    std::atomic<bool> monitoringChangePending{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuArea)
};
