/*
 * Builds the plugin's main editor surface: the background plate, deck knobs and switches, meters,
 * transport and locator keys, track panels and the hidden pages. Everything is created once, in
 * the constructor. Children added earlier sit lower in z-order, so the plate goes first and the
 * notices last. The constructor ends by sizing the area, which triggers resized() to place every
 * child. It then registers as a listener on the watched parameters and on the processor. The
 * destructor undoes both and detaches every child from popupLookAndFeel before members are
 * destroyed.
 */
#include "MainArea.h"

#include "MainAreaLayout.h"
#include "widgets/GUIAssets.h"

#include "core/ParameterIDs.h"

// The main area's children and their layout: the deck's controls, the track
// panels and the pages, built and placed once. The deck's switches and sections
// are in MainAreaDeck.cpp, the pages it opens in MainAreaPages.cpp.

namespace L = MainAreaLayout;

namespace
{
    // Normalized position of the master fader's extra detent.
    constexpr double masterUnity = 0.7079449892044067;

    // Every filmstrip comes from the shared image cache, sliced into the given number of frames.
    Filmstrip strip (const juce::String& name, int frames)
    {
        return makeFilmstrip (GUIAssets::get (name), frames);
    }
} // namespace

// Members initialize in declaration order: recordingWarningBlinker is passed by reference to
// tapeEditor, playButton and the track panels, so it must be declared before them.
MainArea::MainArea (VornakiteAudioProcessor& p, juce::AudioProcessorValueTreeState& t)
    : processor (p)
    , tree (t)
    , undoManager (&p.getUndoManager())
    , mainMeter (p.getMainMeter())
    , delayMeter (p.getDelayMeter())
    , reverbMeter (p.getReverbMeter())
    , recordingWarningBlinker (p, p.getTransport())
    , tapeEditor (p, t, recordingWarningBlinker)
    , missingSamples (p)
    , assignOutputs (p)
    , cassetteLid (p)
    , renameSamples (p)
    , packDisplay (p)
    , midiLearnOverlay (p, t)
    , tapeCounter (p.getTransport())
    , tapeReel (p.getTransport())
    , rtzButton (p.getTransport().getReturnToZeroLocator(), strip ("RTZ.png", 3), p.getReturnToZeroParameter(),
                 "Return To Zero (C#1)")
    , reverseButton (t.getParameter (ParameterIDs::reverse), p.getTransport(), &p.getUndoManager(), &t)
    , delayDisplay (p, t)
    , playButton (t, p.getTransport(), &p.getUndoManager(), recordingWarningBlinker)
    , stopButton (p, t, p.getTransport())
    , cueButton (t, p.getTransport(), &p.getUndoManager())
    , rewindButton (p)
    , ffButton (p)
    , recordButton (p.getTransport())
    , virtualKeyboard (*this)
{
    // Key names shown in the three locator tooltips, in locator order.
    static const char* const locatorKeys[] = {"F#1", "G#1", "A#1"};

    // These names are what findChild searches for.
    for (auto [component, name] : std::initializer_list<std::pair<juce::Component*, const char*>>{
             {&mainMeter, "mainMeter"}, {&delayMeter, "delayMeter"}, {&reverbMeter, "reverbMeter"}, {&tapeCounter, "tapeCounter"}, {&tapeReel, "tapeReel"}, {&rtzButton, "rtzButton"}, {&reverseButton, "reverseButton"}, {&delayDisplay, "delayDisplay"}, {&playButton, "playButton"}, {&stopButton, "stopButton"}, {&cueButton, "cueButton"}, {&rewindButton, "rewindButton"}, {&ffButton, "ffButton"}, {&recordButton, "recordButton"}, {&mainMeterShineLeft, "mainMeterShineLeft"}, {&mainMeterShineRight, "mainMeterShineRight"}, {&delayMeterShine, "delayMeterShine"}, {&reverbMeterShine, "reverbMeterShine"}, {&delayDisplayDark, "delayDisplayDark"}, {&screenPixels, "screenPixels"}, {&trimmerPanel, "trimmerPanel"}, {&tapeControls, "tapeControls"}})
        component->setName (name);

    for (int i = 0; i < 3; ++i)
    {
        const auto n = juce::String (i + 1);
        // Go-to keys carry the processor's locator parameter; the set keys below get no parameter
        // and report clicks through this object's button listener.
        locatorButtons[(size_t) i] = std::make_unique<LocatorButton> (
            processor.getTransport().getLocator (i), strip ("L" + n + ".png", 3),
            processor.getGoToLocatorParameter ((unsigned) i),
            "Go To Locator " + n + " (" + locatorKeys[i] + ")");
        setLocatorButtons[(size_t) i] = std::make_unique<HMButton> (strip ("Set" + n + ".png", 3), nullptr, nullptr);
        locatorButtons[(size_t) i]->setName ("locator" + n + "Button");
        setLocatorButtons[(size_t) i]->setName ("setLocator" + n + "Button");
    }

    // Tracks are numbered 1 to 4 and stored at index track - 1; each panel shares its level
    // controller with this object.
    for (int track = 1; track <= 4; ++track)
    {
        auto* level = tree.getParameter (VornakiteAudioProcessor::makeLevelParameterID (track));
        jassert (level != nullptr);
        levelControllers[(size_t) track - 1] = std::make_unique<ParameterInteractionController> (*level);
        trackPanels[(size_t) track - 1] = std::make_unique<TapeTrackPanel> (processor, tree, track, this,
                                                                            levelControllers[(size_t) track - 1].get(),
                                                                            recordingWarningBlinker);
    }

    popupLookAndFeel.setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xFFFFFFE0));

    // Each strip is loaded once and copied into every knob that uses it.
    const auto yellow = strip ("YellowFXKnob_127frames.png", 127);
    const auto orange = strip ("OrangeFXKnob_127frames.png", 127);
    const auto green = strip ("GreenFXKnob_127frames.png", 127);
    const auto blue = strip ("BlueFXKnob_127frames.png", 127);
    const auto small = strip ("SmallKnob_127frames.png", 127);
    const auto potentiometer = strip ("Potentiometer.png", 127);
    const auto trimmer = strip ("Trimmer.png", 127);

    // The plate is added first so every other child paints above it.
    setUpImage (panel, "Panel.png");
    panel.setName ("Panel");
    panel.setOpaque (true); // the plate covers every pixel: nothing beneath it is painted
    addAndMakeVisible (panel);

    // Every tape control has a knob on tapeControls and a trimmer on trimmerPanel bound to the
    // same parameter; both panels sit at the same spot.
    tapeSpeedKnob = createKnob (strip ("BigKnob_127frames.png", 127), ParameterIDs::tapeSpeed, &tapeControls);
    tapeSpeedKnob->addDetent (0.5);
    tapeSpeedKnob->setName ("tapeSpeedKnob");
    tapeSpeedTrimmer = createKnob (potentiometer, ParameterIDs::tapeSpeed, &trimmerPanel);
    tapeSpeedTrimmer->setName ("tapeSpeedTrimmer");
    tapeSpeedTrimmer->addDetent (0.5);
    tapeLagKnob = createKnob (small, ParameterIDs::tapeLag, &tapeControls);
    tapeLagTrimmer = createKnob (potentiometer, ParameterIDs::tapeLag, &trimmerPanel);
    wobbleKnob = createKnob (small, ParameterIDs::wobble, &tapeControls);
    wobbleTrimmer = createKnob (potentiometer, ParameterIDs::wobble, &trimmerPanel);
    wowTrimmer = createKnob (trimmer, ParameterIDs::wow, &trimmerPanel);
    flutterTrimmer = createKnob (trimmer, ParameterIDs::flutter, &trimmerPanel);
    driftTrimmer = createKnob (trimmer, ParameterIDs::drift, &trimmerPanel);
    wowFrequencyTrimmer = createKnob (trimmer, ParameterIDs::wowFrequency, &trimmerPanel);
    flutterFrequencyTrimmer = createKnob (trimmer, ParameterIDs::flutterFrequency, &trimmerPanel);
    noiseKnob = createKnob (small, ParameterIDs::noiseLevel, &tapeControls);
    noiseTrimmer = createKnob (potentiometer, ParameterIDs::noiseLevel, &trimmerPanel);
    dropoutsKnob = createKnob (small, ParameterIDs::dropouts, &tapeControls);
    dropoutsTrimmer = createKnob (potentiometer, ParameterIDs::dropouts, &trimmerPanel);

    delayOnButton = createButton (strip ("OnOffFX.png", 3), ParameterIDs::delayOn);
    syncButtonImage = strip ("SyncButton.png", 3);
    syncButtonDarkImage = strip ("SyncButtonDark.png", 3);
    // The sync key's image follows the delay-on state at construction: bright when on, dark when
    // off.
    delaySyncButton = createButton (isParameterOn (ParameterIDs::delayOn) ? syncButtonImage : syncButtonDarkImage, ParameterIDs::delaySync);

    // Both time knobs share one position (see resized); their value is read on delayDisplay, so
    // they open no popup or tooltip.
    delayTimeKnob = createKnob (yellow, ParameterIDs::delayTime);
    delayTimeSyncedKnob = createKnob (yellow, ParameterIDs::delayTimeSynced);
    for (auto* knob : {delayTimeKnob.get(), delayTimeSyncedKnob.get()})
        knob->showsPopupOnPress = knob->showsTooltipOnHover = false;
    delayFeedbackKnob = createKnob (orange, ParameterIDs::delayFeedback);
    delayTiltKnob = createKnob (green, ParameterIDs::delayTilt);
    delayTiltKnob->addDetent (0.5);
    delayLevelKnob = createKnob (blue, ParameterIDs::delayLevel);
    delayLevelKnob->addDetent (L::unityGainDetent);

    // The auto-fade key has no parameter: its state and tooltip mirror whether any track's auto
    // fader is on.
    autoFadeButton = std::make_unique<HMButton> (strip ("AutoFade.png", 3), nullptr, nullptr);
    autoFadeButton->setTooltip (processor.isAnyAutoFaderOn() ? "Disable Automatic Faders" : "Enable Automatic Faders");
    autoFadeButton->setLookAndFeel (&popupLookAndFeel);
    autoFadeButton->showsPopupOnPress = autoFadeButton->showsTooltipOnHover = true;
    autoFadeButton->addListener (this);
    autoFadeButton->setOn (processor.isAnyAutoFaderOn());
    autoFadeButton->setName ("autoFadeButton");
    addAndMakeVisible (*autoFadeButton);

    // The fader is bound to masterLevel with undo, and gets an extra detent at masterUnity.
    masterFader = std::make_unique<ParameterHMFader> (FaderCap{GUIAssets::get ("RedFaderCap.png"), 1, 33},
                                                      tree.getParameter (ParameterIDs::masterLevel), L::levelFaderTravel,
                                                      undoManager, &tree);
    masterFader->getFader().addDetent (masterUnity);
    masterFader->getFader().showsPopupOnPress = masterFader->getFader().showsTooltipOnHover = true;
    masterFader->getFader().setLookAndFeel (&popupLookAndFeel);
    masterFader->setName ("masterFader");
    addAndMakeVisible (*masterFader);

    // With combined still true, updateSize() sets only the default column size; the explicit 21 x
    // 102 makes room for two 9 px columns 12 px apart (9 + 12 = 21).
    mainMeter.channelOffset = 12;
    mainMeter.updateSize();
    mainMeter.combined = false;
    mainMeter.setSize (21, 102);
    mainMeter.setName ("mainMeter");
    addAndMakeVisible (mainMeter);
    setUpImage (mainMeterShineLeft, "LEDShine.png");
    setUpImage (mainMeterShineRight, "LEDShine.png");
    addAndMakeVisible (mainMeterShineLeft);
    addAndMakeVisible (mainMeterShineRight);
    // The effect meters use the compact layout and start hidden.
    delayMeter.setCompactLayout();
    reverbMeter.setCompactLayout();
    addChildComponent (delayMeter);
    addChildComponent (reverbMeter);
    setUpImage (delayMeterShine, "FXLEDShine.png");
    setUpImage (reverbMeterShine, "FXLEDShine.png");
    addAndMakeVisible (delayMeterShine);
    addAndMakeVisible (reverbMeterShine);

    // Display and its dark image start hidden; other code shows them.
    addChildComponent (delayDisplay);
    setUpImage (delayDisplayDark, "DelayDisplayDark.png");
    addChildComponent (delayDisplayDark);

    reverbOnButton = createButton (strip ("OnOffFX.png", 3), ParameterIDs::reverbOn);
    reverbPredelayKnob = createKnob (yellow, ParameterIDs::reverbPredelay);
    reverbDecayKnob = createKnob (orange, ParameterIDs::reverbDecay);
    reverbCutoffKnob = createKnob (green, ParameterIDs::reverbCutoff);
    reverbTiltKnob = createKnob (green, ParameterIDs::reverbTilt);
    reverbTiltKnob->addDetent (0.5);
    reverbLevelKnob = createKnob (blue, ParameterIDs::reverbLevel);
    reverbLevelKnob->addDetent (L::unityGainDetent);

    // Cast to the common base so one list can hold keys of different types.
    for (auto* key : {(TransportButton*) &rtzButton, (TransportButton*) locatorButtons[0].get(),
                      (TransportButton*) locatorButtons[1].get(), (TransportButton*) locatorButtons[2].get(),
                      (TransportButton*) &reverseButton})
        key->setLookAndFeel (&popupLookAndFeel);

    addAndMakeVisible (tapeCounter);
    addAndMakeVisible (rtzButton);
    for (auto& key : locatorButtons)
        addAndMakeVisible (*key);
    addAndMakeVisible (reverseButton);

    // Set keys are momentary and do not toggle without a parameter, so each click is a single
    // event.
    for (int i = 0; i < 3; ++i)
    {
        auto& set = *setLocatorButtons[(size_t) i];
        set.showsPopupOnPress = set.showsTooltipOnHover = true;
        set.setTooltip ("Set Locator " + juce::String (i + 1));
        set.momentary = true;
        set.togglesWhenUnbound = false;
        set.setLookAndFeel (&popupLookAndFeel);
        set.addListener (this);
        addAndMakeVisible (set);
    }

    for (auto* key : {(TransportButton*) &playButton, (TransportButton*) &stopButton, (TransportButton*) &cueButton,
                      (TransportButton*) &rewindButton, (TransportButton*) &ffButton, (TransportButton*) &recordButton})
    {
        key->setLookAndFeel (&popupLookAndFeel);
        addAndMakeVisible (*key);
    }

    retrigButton = createButton (strip ("RTZon_Key.png", 3), ParameterIDs::retrig);
    onBarButton = createButton (strip ("RTZonBar.png", 3), ParameterIDs::onBar);

    addAndMakeVisible (tapeReel);

    artwork.setName ("artwork");
    artwork.setInterceptsMouseClicks (false, false);
    artworkChanged();
    addAndMakeVisible (artwork);

    // Unlike the other images, the lid takes mouse clicks.
    setUpImage (cassetteLid, "TapeShine.png", true);
    addAndMakeVisible (cassetteLid);

    setUpImage (trimmerPanel, "TrimmerPanel.png");
    // Gives tapeControls the trimmer panel's size so both overlays cover the same area.
    tapeControls.setSize (trimmerPanel.getWidth(), trimmerPanel.getHeight());

    // One cap image serves both switches.
    const FaderCap switchCap{GUIAssets::get ("SwitchCap.png"), 2, 13};
    barsSwitch = std::make_unique<ParameterHMFader> (switchCap, tree.getParameter (ParameterIDs::bars), L::switchTravel, undoManager, &tree);
    tapeTypeSwitch = std::make_unique<ParameterHMFader> (switchCap, tree.getParameter (ParameterIDs::tapeType), L::switchTravel, undoManager, &tree);
    barsSwitch->setName (ParameterIDs::bars);
    tapeTypeSwitch->setName (ParameterIDs::tapeType);
    for (auto* s : {barsSwitch.get(), tapeTypeSwitch.get()})
        s->getFader().setLookAndFeel (&popupLookAndFeel);
    addAndMakeVisible (*tapeTypeSwitch);
    addAndMakeVisible (*barsSwitch);

    // Added hidden; updateVirtualKeyboardVisibility decides whether it shows.
    addChildComponent (virtualKeyboard);
    updateVirtualKeyboardVisibility();

    setUpImage (screenPixels, "DravoVisionBG_Pixels.png");
    screenPixels.setAlpha (0.6f);

    for (auto& panelOfTrack : trackPanels)
    {
        panelOfTrack->setName ("trackPanel" + juce::String (panelOfTrack->getTrackNumber()));
        addAndMakeVisible (*panelOfTrack);
    }

    // The pages start hidden. midiLearnOverlay and screenPixels come after them in the list, so
    // they sit above them.
    for (auto* c : std::initializer_list<juce::Component*>{&tapeControls, &trimmerPanel, &tapeEditor, &missingSamples,
                                                           &renameSamples, &packDisplay, &assignOutputs,
                                                           &midiLearnOverlay, &screenPixels})
        addChildComponent (c);

    // Above the pages and the deck, beside the transport keys.
    addChildComponent (recordingFailureNotice);
    // Added last so it lies above everything else.
    addChildComponent (appNotice);

    // Runs only once all the children it may show or hide exist.
    uiStateChanged();

    // These panels let clicks through to their knobs but never take them themselves.
    tapeControls.setInterceptsMouseClicks (false, true);
    trimmerPanel.setInterceptsMouseClicks (false, true);

    // All four toggles drive the trimmers parameter; names run 1 to 4 from each toggle's position
    // in the array.
    for (auto& toggle : trimmerPanelToggles)
    {
        toggle.setName ("trimmerPanelToggle" + juce::String (1 + (int) (&toggle - trimmerPanelToggles.data())));
        toggle.parameter = tree.getParameter (ParameterIDs::trimmers);
        addAndMakeVisible (toggle);
    }
    trimmerPanelToggles[3].setLookAndFeel (&popupLookAndFeel);
    trimmerPanelToggles[3].setTooltipText ("Show Trimmer Panel");

    // Sizing triggers resized(), which dereferences every control created above, so it must come
    // after them.
    setSize (L::width, L::height);

    // IDs the tree lacks are skipped, so only existing parameters are listened to and later
    // unregistered.
    for (const auto& id : {ParameterIDs::delaySync, ParameterIDs::trimmers, ParameterIDs::delayOn, ParameterIDs::reverbOn})
        if (auto* parameter = tree.getParameter (id))
            watchedParameters.push_back (parameter);

    // Per-track IDs are a prefix plus the track number, e.g. the level prefix + "3".
    for (int track = 1; track <= 4; ++track)
        for (const auto& prefix : {ParameterIDs::autoFaderPrefix, ParameterIDs::levelPrefix})
            if (auto* parameter = tree.getParameter (prefix + juce::String (track)))
                watchedParameters.push_back (parameter);

    for (auto* parameter : watchedParameters)
        parameter->addListener (this);

    processor.addUIListener (this);

    // The MIDI-learn targets need every named control to exist.
    midiLearnOverlay.setTargets (makeMidiLearnTargets());
    refreshMidiLearnOverlayAsync();
    applyParameterChanges();

    // Takes that failed while the editor was closed are told once it shows:
    // one hop later, as the content may still be putting itself together.
    // The recordings a recovery brought back are told by the ticks (tick()).
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainArea> (this)]
                                     { if (auto* area = safe.getComponent()) area->showRecordingFailures(); });
}

MainArea::~MainArea()
{
    // Listeners are removed first so no callback reaches a half-destroyed area.
    processor.removeUIListener (this);

    for (auto* parameter : watchedParameters)
        parameter->removeListener (this);

    autoCrossfade.reset();

    // Children still point at popupLookAndFeel, a member destroyed after this body. Panel children
    // and the faders' inner faders are not direct children, so they are cleared separately.
    for (auto* c : getChildren())
        c->setLookAndFeel (nullptr);
    for (auto* c : tapeControls.getChildren())
        c->setLookAndFeel (nullptr);
    for (auto* c : trimmerPanel.getChildren())
        c->setLookAndFeel (nullptr);
    for (auto* f : {masterFader.get(), barsSwitch.get(), tapeTypeSwitch.get()})
        f->getFader().setLookAndFeel (nullptr);
}

//==============================================================================
std::unique_ptr<HMKnob> MainArea::createKnob (const Filmstrip& filmstrip, const juce::String& id, juce::Component* parent)
{
    // Shared knob setup; a null parent adds the knob directly to this area.
    auto knob = std::make_unique<HMKnob> (filmstrip, tree.getParameter (id), undoManager, &tree);
    knob->showsPopupOnPress = knob->showsTooltipOnHover = true;
    knob->tooltipLife = 2000;
    knob->pixelsPerRange = 150;
    knob->setLookAndFeel (&popupLookAndFeel);
    knob->setName (id);
    (parent != nullptr ? parent : this)->addAndMakeVisible (*knob);
    return knob;
}

std::unique_ptr<HMButton> MainArea::createButton (const Filmstrip& filmstrip, const juce::String& id)
{
    // Buttons always go directly on this area, with the same popup and tooltip setup as knobs.
    auto button = std::make_unique<HMButton> (filmstrip, tree.getParameter (id), undoManager, &tree);
    button->showsPopupOnPress = button->showsTooltipOnHover = true;
    button->tooltipLife = 2000;
    button->setLookAndFeel (&popupLookAndFeel);
    button->setName (id);
    addAndMakeVisible (*button);
    return button;
}

// Images are shown at half their pixel size, so a 200 x 100 image gives a 100 x 50 component.
void MainArea::setUpImage (juce::ImageComponent& component, const juce::String& name, bool takesClicks)
{
    const auto image = GUIAssets::get (name);
    component.setImage (image, juce::RectanglePlacement::fillDestination);
    component.setSize (image.getWidth() / 2, image.getHeight() / 2);
    component.setInterceptsMouseClicks (takesClicks, takesClicks);
}

bool MainArea::isParameterOn (const juce::String& id) const
{
    auto* parameter = tree.getParameter (id);
    // A missing parameter counts as off; otherwise anything above the normalized midpoint counts
    // as on.
    return parameter != nullptr && parameter->getValue() > 0.5f;
}

//==============================================================================
void MainArea::resized()
{
    // The plate fills the area; the pages are only moved to the corner and keep their own sizes.
    panel.setBounds (getLocalBounds());

    for (auto* page : std::initializer_list<juce::Component*>{&tapeEditor, &missingSamples, &renameSamples,
                                                              &packDisplay, &assignOutputs})
        page->setTopLeftPosition (0, 0);

    midiLearnOverlay.setBounds (getLocalBounds());
    screenPixels.setTopLeftPosition (L::screenPixels);

    for (int n = 1; n <= 4; ++n)
        trackPanels[(size_t) n - 1]->setBounds (L::trackPanelBounds (n));

    delayOnButton->setTopLeftPosition (L::delayOnButton);
    delayTimeKnob->setTopLeftPosition (L::delayTimeKnob);
    // Both time knobs share one spot; presumably only one of them shows at a time.
    delayTimeSyncedKnob->setTopLeftPosition (L::delayTimeKnob);
    delaySyncButton->setTopLeftPosition (L::delaySyncButton);
    delayFeedbackKnob->setTopLeftPosition (L::delayFeedbackKnob);
    delayTiltKnob->setTopLeftPosition (L::delayTiltKnob);
    delayLevelKnob->setTopLeftPosition (L::delayLevelKnob);
    delayDisplay.setBounds (L::delayDisplay());
    delayDisplayDark.setTopLeftPosition (L::delayDisplayDark);

    reverbOnButton->setTopLeftPosition (L::reverbOnButton);
    reverbPredelayKnob->setTopLeftPosition (L::reverbPredelayKnob);
    reverbDecayKnob->setTopLeftPosition (L::reverbDecayKnob);
    reverbCutoffKnob->setTopLeftPosition (L::reverbCutoffKnob);
    reverbTiltKnob->setTopLeftPosition (L::reverbTiltKnob);
    reverbLevelKnob->setTopLeftPosition (L::reverbLevelKnob);

    autoFadeButton->setTopLeftPosition (L::autoFadeButton);
    masterFader->setTopLeftPosition (L::masterFader);
    mainMeter.setTopLeftPosition (L::mainMeter);
    mainMeterShineLeft.setTopLeftPosition (L::mainMeterShineLeft);
    mainMeterShineRight.setTopLeftPosition (L::mainMeterShineRight);
    delayMeter.setTopLeftPosition (L::delayMeter);
    reverbMeter.setTopLeftPosition (L::reverbMeter);
    delayMeterShine.setTopLeftPosition (L::delayMeterShine);
    reverbMeterShine.setTopLeftPosition (L::reverbMeterShine);

    tapeControls.setTopLeftPosition (L::tapeControls);
    // Both overlays share one origin, matching the shared size set in the constructor.
    trimmerPanel.setTopLeftPosition (L::tapeControls);
    tapeSpeedKnob->setTopLeftPosition (L::Tape::tapeSpeedKnob);
    tapeLagKnob->setTopLeftPosition (L::Tape::tapeLagKnob);
    wobbleKnob->setTopLeftPosition (L::Tape::wobbleKnob);
    noiseKnob->setTopLeftPosition (L::Tape::noiseKnob);
    dropoutsKnob->setTopLeftPosition (L::Tape::dropoutsKnob);
    tapeSpeedTrimmer->setTopLeftPosition (L::Tape::tapeSpeedTrimmer);
    tapeLagTrimmer->setTopLeftPosition (L::Tape::tapeLagTrimmer);
    wobbleTrimmer->setTopLeftPosition (L::Tape::wobbleTrimmer);
    noiseTrimmer->setTopLeftPosition (L::Tape::noiseTrimmer);
    dropoutsTrimmer->setTopLeftPosition (L::Tape::dropoutsTrimmer);
    wowTrimmer->setTopLeftPosition (L::Tape::wowTrimmer);
    flutterTrimmer->setTopLeftPosition (L::Tape::flutterTrimmer);
    driftTrimmer->setTopLeftPosition (L::Tape::driftTrimmer);
    wowFrequencyTrimmer->setTopLeftPosition (L::Tape::wowFrequencyTrimmer);
    flutterFrequencyTrimmer->setTopLeftPosition (L::Tape::flutterFrequencyTrimmer);

    // Toggle bounds derive from the trimmer panel's size, so the image must be loaded first.
    for (int i = 0; i < 4; ++i)
        trimmerPanelToggles[(size_t) i].setBounds (L::Tape::trimmerPanelToggle (i, trimmerPanel.getWidth(), trimmerPanel.getHeight()));

    tapeCounter.setTopLeftPosition (L::tapeCounter);
    rtzButton.setTopLeftPosition (L::rtzButton);

    for (size_t i = 0; i < 3; ++i)
    {
        locatorButtons[i]->setTopLeftPosition (L::locatorButton[i]);
        setLocatorButtons[i]->setTopLeftPosition (L::setLocatorButton[i]);
    }

    // Order matters: keys[i] takes the i-th transportX, from cue to record.
    juce::Component* keys[] = {&cueButton, &stopButton, &playButton, &rewindButton, &ffButton, &reverseButton, &recordButton};
    for (size_t i = 0; i < 7; ++i)
        keys[i]->setTopLeftPosition (L::transportX[i], L::transportY);

    retrigButton->setTopLeftPosition (L::retrigButton);
    onBarButton->setTopLeftPosition (L::onBarButton);
    barsSwitch->setTopLeftPosition (L::barsSwitch);
    tapeTypeSwitch->setTopLeftPosition (L::tapeTypeSwitch);
    artwork.setTopLeftPosition (L::artwork);
    cassetteLid.setTopLeftPosition (L::cassetteLid);
    tapeReel.setTopLeftPosition (L::tapeReel);
    virtualKeyboard.setBounds (L::virtualKeyboard());
    recordingFailureNotice.setArea (L::recordingFailureNotice());
    appNotice.setBounds (L::appNotice());

    // Controls have moved, so an active MIDI-learn overlay is refreshed to follow them.
    if (processor.isMidiLearnActive())
        refreshMidiLearnOverlayAsync();
}

juce::Component* MainArea::findChild (const juce::String& name) const
{
    // The lambda is held in std::function so it can call itself: a depth-first search that checks
    // each child, then its descendants, before the next sibling.
    std::function<juce::Component*(const juce::Component&)> search = [&] (const juce::Component& parent) -> juce::Component*
    {
        for (auto* child : parent.getChildren())
        {
            if (child->getName() == name)
                return child;
            if (auto* found = search (*child))
                return found;
        }
        // No match anywhere under this parent yields null; with duplicate names, the first one
        // found in that order is returned.
        return nullptr;
    };

    return search (*this);
}
