/*
 * Lays out one tape track's controls and keeps the arm and auto-fader buttons in step with the
 * processor. The constructor builds parameter-bound knobs from a table, then the level fader and
 * buttons, and adds them back to front. It then registers with the track and the warning blinker;
 * the destructor undoes this along with every look-and-feel pointer it set. A single audio file
 * dropped on the panel loads as the track's sample, refused while the track records a take.
 */
#include "TapeTrackPanel.h"

#include "MainAreaLayout.h"
#include "widgets/GUIAssets.h"

#include "common/StrictUtf8.h"
#include "core/ParameterIDs.h"
#include "core/VornakiteAudioProcessor.h"

TapeTrackPanel::TapeTrackPanel (VornakiteAudioProcessor& p, juce::AudioProcessorValueTreeState& t, int track,
                                TrackLevelFaderHandler* handler, ParameterInteractionController* controller,
                                RecordingWarningBlinker& w)
    : trackNumber (track)
    , processor (p)
    , tree (t)
    , warning (w)
    , driveMeter (p.getTrack (track).getDriveMeter())
    , levelMeter (p.getTrack (track).getLevelMeter())
    , armButton (makeFilmstrip (GUIAssets::get ("ARM_4frames.png"), 4), nullptr, nullptr)
    , inputSelector (p, popupLookAndFeel, menuLookAndFeel, 1, track, true)
    , nameDisplay (p, track)
{
    // One undo manager serves every control, and n is the track number appended to each parameter
    // prefix.
    auto* undo = &processor.getUndoManager();
    const auto n = juce::String (track);

    struct KnobSpec
    {
        KnobIndex index;
        const char* image;
        juce::String prefix;
        double detent;
    };
    // A detent below zero means none: the drive knob has no detent, while EQ and pan snap at the
    // centre 0.5.
    const KnobSpec specs[] = {
        {drive, "RedKnob_127frames.png", ParameterIDs::drivePrefix, -1.0},
        {highEq, "WhiteKnob_127frames.png", ParameterIDs::highEqPrefix, 0.5},
        {lowEq, "WhiteKnob_127frames.png", ParameterIDs::lowEqPrefix, 0.5},
        {delaySend, "BlueKnob_127frames.png", ParameterIDs::delayAmountPrefix, MainAreaLayout::unityGainDetent},
        {reverbSend, "BlueKnob_127frames.png", ParameterIDs::reverbAmountPrefix, MainAreaLayout::unityGainDetent},
        {pan, "WhiteKnob_127frames.png", ParameterIDs::panPrefix, 0.5},
    };

    for (const auto& spec : specs)
    {
        // Each knob is bound to the track's parameter, whose ID is the prefix followed by the
        // track number.
        auto knob = std::make_unique<HMKnob> (makeFilmstrip (GUIAssets::get (spec.image), 127),
                                              tree.getParameter (spec.prefix + n), undo, &tree);
        knob->setLookAndFeel (&popupLookAndFeel);
        knob->pixelsPerRange = 150;
        knob->showsPopupOnPress = knob->showsTooltipOnHover = true;
        knob->tooltipLife = 2000;

        if (spec.detent >= 0.0)
            knob->addDetent (spec.detent);

        // Stored at its KnobIndex, so knobs[pan] and the like work whatever the table's order.
        knobs[(size_t) spec.index] = std::move (knob);
    }

    levelFader = std::make_unique<TrackLevelFader> (track, FaderCap{GUIAssets::get ("BlackFaderCap.png"), 1, 33},
                                                    tree.getParameter (ParameterIDs::levelPrefix + n), MainAreaLayout::levelFaderTravel,
                                                    undo, handler, controller, &tree);
    levelFader->addDetent (0.7079449892044067);
    levelFader->setPopupOptions (true, true, 2000);
    levelFader->setFaderLookAndFeel (&popupLookAndFeel);

    levelMeter.updateSize();

    ledShine.setImage (GUIAssets::get ("LEDShine.png"), juce::RectanglePlacement::fillDestination);
    // The image is shown at half its pixel size.
    ledShine.setSize (ledShine.getImage().getWidth() / 2, ledShine.getImage().getHeight() / 2);
    // It is added last, on top of the meter, and lets clicks through.
    ledShine.setInterceptsMouseClicks (false, false);

    // Shared set-up for the three parameter-bound buttons.
    auto makeButton = [&] (const char* image, int frames, const juce::String& prefix)
    {
        auto button = std::make_unique<HMButton> (makeFilmstrip (GUIAssets::get (image), frames),
                                                  tree.getParameter (prefix + n), undo, &tree);
        button->showsPopupOnPress = button->showsTooltipOnHover = true;
        button->tooltipLife = 2000;
        button->setLookAndFeel (&popupLookAndFeel);
        return button;
    };

    soloButton = makeButton ("SoloButton_3frames.png", 3, ParameterIDs::soloPrefix);
    muteButton = makeButton ("MuteButton_3frames.png", 3, ParameterIDs::mutePrefix);
    autoFaderButton = makeButton ("AF_Grey2_4frames.png", 4, ParameterIDs::autoFaderPrefix);

    armButton.setName ("armButton");
    // The arm button has no parameter; its on state comes from updateArmButton and clicks reach
    // buttonClicked.
    armButton.togglesWhenUnbound = false;
    armButton.showsPopupOnPress = armButton.showsTooltipOnHover = true;
    armButton.tooltipLife = 2000;
    armButton.tooltipPlacement = Tooltip::below;
    armButton.setLookAndFeel (&popupLookAndFeel);
    armButton.addListener (this);

    driveMeter.setInterceptsMouseClicks (false, false);
    inputSelector.setName ("InputSelector");
    nameDisplay.setLookAndFeel (&popupLookAndFeel);
    dropHighlight.setInterceptsMouseClicks (false, false);

    // Back to front.
    for (auto* child : std::initializer_list<juce::Component*>{
             &nameDisplay, &dropHighlight, levelFader.get(), &armButton, &inputSelector, knobs[pan].get(),
             knobs[drive].get(), knobs[lowEq].get(), knobs[highEq].get(), knobs[delaySend].get(),
             knobs[reverbSend].get(), muteButton.get(), soloButton.get(), autoFaderButton.get(), &levelMeter,
             &driveMeter, &ledShine})
        addAndMakeVisible (child);

    updateArmButton();
    // Listeners go on only after every child exists and the arm button shows the current state.
    processor.getTrack (trackNumber).addListener (this);
    warning.addListener (this);
    setSize (MainAreaLayout::trackPanelWidth, MainAreaLayout::trackPanelHeight);
}

TapeTrackPanel::~TapeTrackPanel()
{
    nameDisplay.setLookAndFeel (nullptr);
    // Removed before members are destroyed so neither source calls into a half-destroyed panel.
    warning.removeListener (this);
    processor.getTrack (trackNumber).removeListener (this);
    armButton.removeListener (this);

    for (auto& knob : knobs)
        knob->setLookAndFeel (nullptr);

    levelFader->setFaderLookAndFeel (nullptr);

    // The arm button is a member, not a pointer, so it is listed by address beside the three owned
    // buttons.
    for (auto* button : {muteButton.get(), soloButton.get(), autoFaderButton.get(), &armButton})
        button->setLookAndFeel (nullptr);
}

void TapeTrackPanel::resized()
{
    namespace L = MainAreaLayout::Track;
    // All positions come from MainAreaLayout::Track, so the panel keeps no geometry of its own.
    nameDisplay.setBounds (L::nameDisplay());
    armButton.setTopLeftPosition (L::armButton);
    inputSelector.setBounds (L::inputSelector());
    knobs[drive]->setTopLeftPosition (L::driveKnob);
    knobs[highEq]->setTopLeftPosition (L::highEqKnob);
    knobs[lowEq]->setTopLeftPosition (L::lowEqKnob);
    knobs[delaySend]->setTopLeftPosition (L::delaySendKnob);
    knobs[reverbSend]->setTopLeftPosition (L::reverbSendKnob);
    knobs[pan]->setTopLeftPosition (L::panKnob);
    levelFader->setTopLeftPosition (L::levelFader);
    levelMeter.setTopLeftPosition (L::levelMeter);
    ledShine.setTopLeftPosition (L::ledShine);
    soloButton->setTopLeftPosition (L::soloButton);
    muteButton->setTopLeftPosition (L::muteButton);
    autoFaderButton->setTopLeftPosition (L::autoFaderButton);
    driveMeter.setBounds (L::driveMeter());
    dropHighlight.setBounds (getLocalBounds());
    // Raised again on every layout so the drop highlight stays above all children.
    dropHighlight.toFront (false);
}

void TapeTrackPanel::mouseDown (const juce::MouseEvent& e)
{
    // Clicks on the panel itself go to the parent, converted into its coordinates.
    if (auto* parent = getParentComponent())
        parent->mouseDown (e.getEventRelativeTo (parent));
}

void TapeTrackPanel::markForRepaint()
{
    // The repaint is posted to the message loop; if the panel is deleted first, the SafePointer
    // turns it into nothing.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<TapeTrackPanel> (this)]
                                     {
                                         if (auto* panel = safe.getComponent())
                                             panel->repaint(); });
}

//==============================================================================
void TapeTrackPanel::updateArmButton()
{
    const bool armed = processor.isRecordEnabled (trackNumber);
    // On when armed, and also in the blink's on phase while the arm warning runs, so an unarmed
    // button flashes.
    armButton.setOn (armed || (warning.isArmWarningOn() && warning.isBlinkOn()));
    armButton.repaint();

    const auto n = juce::String (trackNumber);
    // Example: track 3 reads "Disarm Track 3" when armed, "Arm Track 3 for Recording" otherwise.
    armButton.setTooltip (armed ? "Disarm Track " + n : "Arm Track " + n + " for Recording");
}

void TapeTrackPanel::buttonClicked (HMButton* button)
{
    // Flips record enable from the processor's own state, not the button's.
    if (button == &armButton)
        processor.setRecordEnabled (trackNumber, !processor.isRecordEnabled (trackNumber));
}

void TapeTrackPanel::addMidiLearnTargets (std::vector<MidiLearnTarget>& targets)
{
    namespace L = MainAreaLayout::Track;
    const auto n = juce::String (trackNumber);
    const auto add = [&] (const juce::String& prefix, juce::Component* component, juce::Point<int> trim)
    {
        // Missing controls are skipped; the level fader gets no trim, while knobs and mute/solo
        // get their own layout trims. Arm and auto-fader buttons are not added here.
        if (component != nullptr)
            targets.push_back ({prefix + n, component, trim.x, trim.y});
    };

    add (ParameterIDs::levelPrefix, levelFader.get(), {});
    add (ParameterIDs::panPrefix, knobs[pan].get(), L::knobLearnTrim);
    add (ParameterIDs::drivePrefix, knobs[drive].get(), L::knobLearnTrim);
    add (ParameterIDs::lowEqPrefix, knobs[lowEq].get(), L::knobLearnTrim);
    add (ParameterIDs::highEqPrefix, knobs[highEq].get(), L::knobLearnTrim);
    add (ParameterIDs::delayAmountPrefix, knobs[delaySend].get(), L::knobLearnTrim);
    add (ParameterIDs::reverbAmountPrefix, knobs[reverbSend].get(), L::knobLearnTrim);
    add (ParameterIDs::mutePrefix, muteButton.get(), L::muteSoloLearnTrim);
    add (ParameterIDs::soloPrefix, soloButton.get(), L::muteSoloLearnTrim);
}

//==============================================================================
bool TapeTrackPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    // A dropped name is bytes from outside: only strict UTF-8 is read further.
    if (processor.getTrack (trackNumber).isRecordingTake() || files.size() != 1 || !StrictUtf8::isValid (files[0]))
        return false;

    // The extension is looked at only after the take, count and UTF-8 checks above pass; it is
    // matched case-insensitively, so "Take.WAV" is accepted while "take.wma" is not.
    for (const char* extension : {".wav", ".mp3", ".ogg", ".flac", ".aif", ".aiff"})
        if (files[0].endsWithIgnoreCase (extension))
            return true;

    return false;
}

void TapeTrackPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    dropHighlight.setHighlighted (true);
}

void TapeTrackPanel::fileDragExit (const juce::StringArray&)
{
    dropHighlight.setHighlighted (false);
}

void TapeTrackPanel::filesDropped (const juce::StringArray& files, int, int)
{
    // The drop repeats the recording and UTF-8 checks and also needs an absolute path; the sample
    // location carries the file's modification time.
    if (!processor.getTrack (trackNumber).isRecordingTake() && !files.isEmpty() && StrictUtf8::isValid (files[0]) && juce::File::isAbsolutePath (files[0]))
    {
        const juce::File file (files[0]);
        processor.loadSample (trackNumber, SampleLocation (SampleLocation::file, {}, file.getFullPathName(), file.getLastModificationTime()));
    }

    // The highlight clears on every drop, loaded or not.
    dropHighlight.setHighlighted (false);
    markForRepaint();
}

void TapeTrackPanel::updateAutoFaderButton()
{
    const auto* parameter = processor.getAutoFaderParameter (trackNumber);
    // No parameter counts as off; otherwise the button is on above half the parameter's value.
    autoFaderButton->setOn (parameter != nullptr && parameter->getValue() > 0.5f);
}

void TapeTrackPanel::setAutoFaderHighlight (bool alternate)
{
    // Repaints only when the alternate look actually changes.
    if (autoFaderButton->alternate != alternate)
    {
        autoFaderButton->alternate = alternate;
        autoFaderButton->repaint();
    }
}
