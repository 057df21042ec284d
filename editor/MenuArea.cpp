/*
 * Builds and runs the editor's top bar. The constructor loads two-frame button images, applies one
 * setup table to ten buttons, and registers the bar with the processor, its undo manager and the
 * transport; the destructor removes those registrations. Every listener path ends in
 * updateWidgetStates, which reads the lit, visible, enabled and tooltip states back from the
 * processor. The audio-thread monitoring callback reaches it only through the flag that tick
 * consumes. Clicks go through buttonClicked to the processor, the undo manager or the menu and
 * chooser helpers, which light their button and switch it off again from a callback that first
 * checks the bar still exists.
 */
#include "MenuArea.h"

#include "PatchMenu.h"
#include "widgets/EditorHelpers.h"
#include "widgets/GUIAssets.h"

#include "common/Identifiers.h"
#include "core/Preferences.h"
#include "library/DravoPackRegistry.h"

namespace
{
    // Splits the named asset into a strip of two frames, one for each state of a two-state button.
    Filmstrip twoFrames (const char* name)
    {
        return makeFilmstrip (GUIAssets::get (name), 2);
    }

    // These place the MIDI-learn label and Exit button in banner coordinates: the label spans x
    // 170 to 670, which ends 40 px before the button at 710.
    constexpr int bannerLabelX = 170, bannerLabelWidth = 500;
    constexpr int exitButtonX = 710, exitButtonWidth = 80;
} // namespace

MenuArea::MenuArea (VornakiteAudioProcessor& p, juce::AudioProcessorValueTreeState& tree)
    : processor (p)
    , parameters (tree)
    , monitorButton (twoFrames ("Monitor_2frames.png"), nullptr, nullptr)
    , tapeEditorButton (twoFrames ("TapeEditor_2frames.png"), nullptr, nullptr)
    , presetBrowser (p, tree)
    , loadButton (twoFrames ("Load_2frames.png"), nullptr, nullptr)
    , saveButton (twoFrames ("Save_2frames.png"), nullptr, nullptr)
    , libraryButton (twoFrames ("Library_2frames.png"), nullptr, nullptr)
    , undoButton (twoFrames ("Undo_2frames.png"), nullptr, nullptr)
    , redoButton (twoFrames ("Redo_2frames.png"), nullptr, nullptr)
    , menuButton (twoFrames ("Hamburger_2frames.png"), nullptr, nullptr)
    , previousPatchButton (twoFrames ("NavPrev_2frames.png"), nullptr, nullptr)
    , nextPatchButton (twoFrames ("NavNext_2frames.png"), nullptr, nullptr)
    , preferences (getSharedPreferences())
{
    setName ("MenuArea");
    presetBrowser.setComponentID ("Preset Browser");

    background.setImage (GUIAssets::get ("MenuBG_NoLogo.png"), juce::RectanglePlacement::fillDestination);
    // The component takes half the image's pixel size: a 1900 x 58 image would become 950 x 29,
    // the bar's own size.
    background.setSize (background.getImage().getWidth() / 2, background.getImage().getHeight() / 2);
    // The picture ignores clicks, so they reach the bar instead of stopping on the background.
    background.setInterceptsMouseClicks (false, false);
    background.setOpaque (true); // the bar covers every pixel: nothing beneath it is painted
    addAndMakeVisible (background);
    addAndMakeVisible (presetBrowser);

    // Each row holds the settings for one button, so the name, listener, momentary flag and
    // tooltip are all applied by the single loop below.
    struct ButtonSetup
    {
        HMButton& button;
        const char* name;
        bool momentary, popups;
        const char* tooltip;
    };
    const ButtonSetup setups[] = {
        {loadButton, "loadButton", false, false, ""},
        {saveButton, "saveButton", false, false, ""},
        {monitorButton, "monitorButton", false, true, ""},
        {tapeEditorButton, "tapeEditorButton", false, true, ""},
        {libraryButton, "libraryButton", false, false, ""},
        {undoButton, "undoButton", true, true, ""},
        {redoButton, "redoButton", true, true, ""},
        {menuButton, "menuButton", false, false, ""},
        {previousPatchButton, "previousPatchButton", true, true, "Load Previous Patch"},
        {nextPatchButton, "nextPatchButton", true, true, "Load Next Patch"},
    };

    for (const auto& setup : setups)
    {
        setup.button.setName (setup.name);
        setup.button.momentary = setup.momentary;
        // One flag drives both the popup on press and the tooltip on hover.
        setup.button.showsPopupOnPress = setup.button.showsTooltipOnHover = setup.popups;
        setup.button.tooltipLife = 2000;
        setup.button.setTooltip (setup.tooltip);
        setup.button.addListener (this);

        // The monitor button starts hidden; updateWidgetStates shows it only while a track is
        // record-enabled.
        if (&setup.button == &monitorButton)
            addChildComponent (monitorButton);
        else
            addAndMakeVisible (setup.button);
    }

    blocker.setName ("blocker");
    midiLearnBanner.setName ("midiLearnBanner");
    // Blocker and banner start hidden and are shown by updateWidgetStates during cassette save and
    // MIDI learn. They are added after the buttons, so they sit in front of them and cover them.
    addChildComponent (blocker);
    midiLearnBanner.setImage (GUIAssets::get ("MidiLearnBG.png"), juce::RectanglePlacement::fillDestination);
    addChildComponent (midiLearnBanner);

    midiLearnLabel.setText ("MIDI Learn: Select a knob, fader, or button, then move a control on your MIDI controller",
                            juce::dontSendNotification);
    midiLearnLabel.setFont (juce::Font ("Arial", "Regular", 14.0f));
    midiLearnLabel.setColour (juce::Label::textColourId, juce::Colour (0xffcccccc));
    // The label and the Exit button are children of the banner, so they show and hide with it and
    // are laid out in banner coordinates in resized.
    midiLearnBanner.addAndMakeVisible (midiLearnLabel);
    midiLearnBanner.addAndMakeVisible (midiLearnExitButton);
    midiLearnExitButton.setLookAndFeel (&menuLookAndFeel);
    midiLearnExitButton.addListener (this);

    // Listeners are registered before the states are read below, so a change that happens in
    // between still gets reported.
    processor.addUIListener (this);
    updateWidgetStatesAsync();
    auto& undoManager = processor.getUndoManager();
    undoManager.addChangeListener (this);
    // These are the first undo and redo states, taken straight from the history;
    // updateWidgetStates below also disables both while recording.
    undoButton.setEnabled (undoManager.canUndo());
    redoButton.setEnabled (undoManager.canRedo());
    processor.getTransport().addListener (this);
    updateWidgetStates();
    // Any child that has no look-and-feel of its own inherits menuLookAndFeel from the bar.
    setLookAndFeel (&menuLookAndFeel);

    // The width matches the fixed x positions used in resized; the height is the class constant of
    // 29 px.
    setSize (950, height);
}

MenuArea::~MenuArea()
{
    // Both look-and-feel pointers are cleared first, so no component still refers to
    // menuLookAndFeel when that member is destroyed.
    setLookAndFeel (nullptr);
    midiLearnExitButton.setLookAndFeel (nullptr);
    // Unregistering stops transport, processor and undo callbacks from reaching a bar that is
    // being torn down.
    processor.getTransport().removeListener (this);
    processor.removeUIListener (this);
    processor.getUndoManager().removeChangeListener (this);
    // The chooser's callback captures a raw this, so any open chooser is closed while the bar
    // still exists.
    fileDialog.close();
    preferences.reset();
}

// Maps each control to its button. Control::nextPatch falls through to the final return, and so
// does any value outside the enum.
HMButton& MenuArea::getButton (Control control)
{
    switch (control)
    {
        case Control::monitor:
            return monitorButton;
        case Control::tapeEditor:
            return tapeEditorButton;
        case Control::load:
            return loadButton;
        case Control::save:
            return saveButton;
        case Control::library:
            return libraryButton;
        case Control::undo:
            return undoButton;
        case Control::redo:
            return redoButton;
        case Control::menu:
            return menuButton;
        case Control::previousPatch:
            return previousPatchButton;
        case Control::nextPatch:
            break;
    }

    return nextPatchButton;
}

void MenuArea::resized()
{
    background.setTopLeftPosition (0, 0);
    menuButton.setTopLeftPosition (10, 7);
    undoButton.setTopLeftPosition (90, 4);
    redoButton.setTopLeftPosition (134, 4);
    libraryButton.setTopLeftPosition (223, 4);
    // The preset browser spans x 310 to 562 at full bar height, just left of the previous and next
    // buttons at 570.
    presetBrowser.setBounds (310, 0, 252, getHeight());
    previousPatchButton.setTopLeftPosition (570, 4);
    nextPatchButton.setTopLeftPosition (582, 4);
    loadButton.setTopLeftPosition (604, 4);
    saveButton.setTopLeftPosition (666, 4);
    monitorButton.setTopLeftPosition (750, 7);
    tapeEditorButton.setTopLeftPosition (850, 7);
    // Blocker and banner cover the whole bar, so while one of them shows, no button underneath can
    // be clicked.
    blocker.setBounds (getLocalBounds());
    midiLearnBanner.setBounds (getLocalBounds());
    midiLearnLabel.setBounds (bannerLabelX, 0, bannerLabelWidth, getHeight());
    // The Exit button is inset 2 px at the top and bottom, which makes it 25 px tall in the 29 px
    // bar.
    midiLearnExitButton.setBounds (exitButtonX, 2, exitButtonWidth, getHeight() - 4);
}

//==============================================================================
void MenuArea::updateWidgetStatesAsync()
{
    // On the message thread the update runs at once. From any other thread it is posted, and the
    // SafePointer lets the posted call do nothing if the bar was deleted before it ran.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        updateWidgetStates();
        return;
    }

    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MenuArea> (this)]
                                     {
                                         if (auto* bar = safe.getComponent())
                                             bar->updateWidgetStates(); });
}

void MenuArea::updateWidgetStates()
{
    midiLearnBanner.setVisible (processor.isMidiLearnActive());

    const bool tapeEditorVisible = processor.isTapeEditorVisible();
    tapeEditorButton.setOn (tapeEditorVisible);
    tapeEditorButton.setTooltip (tapeEditorVisible ? "Hide Tape Editor" : "Show Tape Editor");

    // While the save page is open, SAVE is lit and the blocker is raised, so no other bar control
    // can be used until the page closes.
    const bool saving = processor.getOverlayPage() == VornakiteAudioProcessor::cassetteSavePage;
    blocker.setVisible (saving);
    saveButton.setOn (saving);

    monitorButton.setVisible (processor.isAnyTrackRecordEnabled());
    const bool monitoring = processor.isMonitoringInput();
    monitorButton.setOn (!monitoring);
    monitorButton.setTooltip (monitoring ? "Disable Monitoring" : "Enable Monitoring");

    // While any track records, every control that would load, save or step the patch is disabled.
    const bool busy = processor.isAnyTrackRecording();

    for (juce::Component* c : {(juce::Component*) &loadButton, (juce::Component*) &saveButton, (juce::Component*) &presetBrowser,
                               (juce::Component*) &libraryButton, (juce::Component*) &previousPatchButton, (juce::Component*) &nextPatchButton})
        c->setEnabled (!busy);

    auto& undoManager = processor.getUndoManager();
    // Undo and redo need both conditions: no track recording and a step available in the history.
    undoButton.setEnabled (!busy && undoManager.canUndo());
    redoButton.setEnabled (!busy && undoManager.canRedo());
    repaint();
}

bool MenuArea::tick()
{
    // exchange reads the flag and clears it in one step, so a flag the audio thread raises after
    // this point is kept for the next tick instead of being lost. Returning false tells the ticker
    // that nothing was done.
    if (!monitoringChangePending.exchange (false))
        return false;

    updateWidgetStates();
    return true;
}

void MenuArea::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto& undoManager = processor.getUndoManager();

    // Only the processor's undo manager is handled; any other broadcaster is ignored.
    if (source != &undoManager)
        return;

    // The enabled states first, so the tooltips describe the history as it is now.
    updateWidgetStates();
    // A disabled button gets an empty tooltip. An enabled one shows "Undo " followed by the
    // trimmed description of the step.
    undoButton.setTooltip (undoButton.isEnabled() ? "Undo " + undoManager.getUndoDescription().trim() : juce::String());
    redoButton.setTooltip (redoButton.isEnabled() ? "Redo " + undoManager.getRedoDescription().trim() : juce::String());
}

void MenuArea::unsupportedPatchVersionEncountered (int formatVersion)
{
    // The alert is posted instead of shown inside the callback, and it is skipped if the bar is
    // gone by the time it runs.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MenuArea> (this), formatVersion]
                                     {
                                         if (auto* bar = safe.getComponent())
                                             showAlert ("Newer Dravolune version required",
                                                        "This patch uses state format " + juce::String (formatVersion)
                                                            + ", while this version of Dravolune supports formats up to "
                                                            + juce::String (2)
                                                            + ".\n\nUpdate Dravolune to load it. The current patch has not been changed.",
                                                        bar); });
}

//==============================================================================
void MenuArea::buttonClicked (HMButton* button)
{
    auto& undoManager = processor.getUndoManager();

    // The tape editor follows the button's lit state as it stands after the click.
    if (button == &tapeEditorButton)
        processor.setTapeEditorVisible (tapeEditorButton.isOn());
    else if (button == &libraryButton)
        openLibraryMenu();
    else if (button == &undoButton)
    {
        if (undoManager.canUndo())
        {
            // The HUD text is read before undo(), because afterwards the description names the
            // next step in the history instead of the one just undone.
            showValueHud (undoButton, "Undo " + undoManager.getUndoDescription());
            undoManager.undo();
        }
    }
    else if (button == &redoButton)
    {
        if (undoManager.canRedo())
        {
            // Same order as undo: the label is read first, then the step is redone.
            showValueHud (redoButton, "Redo " + undoManager.getRedoDescription());
            undoManager.redo();
        }
    }
    else if (button == &previousPatchButton)
        stepPatch (-1);
    else if (button == &nextPatchButton)
        stepPatch (1);
    else if (button == &loadButton)
        openCassetteChooser();
    else if (button == &saveButton)
        processor.showModalPage (VornakiteAudioProcessor::cassetteSavePage);
    else if (button == &menuButton)
        openSettingsMenu();
    else if (button == &monitorButton)
        processor.setMonitoringInput (!processor.isMonitoringInput());
}

void MenuArea::buttonReleased (HMButton* button)
{
    // Undo and redo are momentary buttons; the HUD opened on click stays up until the press ends.
    if (button == &undoButton || button == &redoButton)
        hideValueHud (*button);
}

void MenuArea::buttonClicked (juce::Button* button)
{
    // Only the banner's Exit button reaches this listener, and it ends MIDI learn.
    if (button == &midiLearnExitButton)
        processor.setMidiLearnActive (false);
}

void MenuArea::stepPatch (int direction)
{
    // Steps one entry through the preset browser's list, wrapping at both ends; an empty list does
    // nothing.
    const auto list = presetBrowser.getPresetList();

    if (list.empty())
        return;

    const auto n = (int) list.size();
    // If no entry is marked current, stepping starts from index 0: next picks index 1 and previous
    // picks the last entry.
    int current = 0;

    for (int i = 0; i < n; ++i)
    {
        if (list[(size_t) i].current)
        {
            current = i;
            break;
        }
    }

    // Adding n keeps the index non-negative before the modulo. With 5 entries and current 0,
    // previous gives (0 - 1 + 5) % 5 = 4, the last entry.
    const auto& action = list[(size_t) ((current + direction + n) % n)].action;

    // An entry without an action is a no-op.
    if (action)
        action();
}

void MenuArea::openLibraryMenu()
{
    auto* registry = processor.getPackRegistry();
    // Without a pack registry, the menu is built from an empty Patches tree.
    auto menu = createPatchMenu (registry != nullptr ? registry->getPatchesTree() : juce::ValueTree (IDs::Patches), processor, true);
    menu.setLookAndFeel (&menuLookAndFeel);

    // When the menu closes, whatever was picked, the callback switches the library button off
    // after checking that the bar still exists.
    showPopupMenuAsync (menu, libraryButton, [safe = juce::Component::SafePointer<MenuArea> (this)] (int)
                        {
                            if (auto* bar = safe.getComponent())
                                if (bar->libraryButton.isOn())
                                    bar->libraryButton.setOn (false); });
}

void MenuArea::openSettingsMenu()
{
    // The button stays lit while the menu is open; the close callback turns it off again.
    menuButton.setOn (true);

    showPopupMenuAsync (createSettingsMenu(), menuButton, [safe = juce::Component::SafePointer<MenuArea> (this)] (int)
                        {
                            if (auto* bar = safe.getComponent())
                                if (bar->menuButton.isOn())
                                    bar->menuButton.setOn (false); });
}

void MenuArea::openCassetteChooser()
{
    loadButton.setOn (true);

    FileDialog::Request request;
    request.title = "Browse for a cassette file";
    request.start = FileDialog::getCassetteLoadFolder (processor);
    request.patterns = "*.cassette";
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    fileDialog.open (*this, request, [this] (const juce::File& file)
                     { cassetteChosen (file); });
}

void MenuArea::cassetteChosen (const juce::File& file)
{
    // A directory, or an empty File, fails existsAsFile, so nothing loads.
    if (file.existsAsFile())
        presetBrowser.openCassetteFile (file);

    // The button goes dark whether or not a file was loaded.
    if (loadButton.isOn())
        loadButton.setOn (false);
}
