#include "MainArea.h"

#include "widgets/EditorHelpers.h"
#include "widgets/ParameterEdits.h"

#include "core/ParameterIDs.h"

// The deck's switches and sections: parameter changes reaching the deck's
// pictures, the switches' clicks, the track faders and the auto crossfade.

//==============================================================================
void MainArea::parameterValueChanged (int, float)
{
    parametersChanged.store (true);
    wakeTickerIfOnMessageThread();
}

bool MainArea::tick()
{
    const bool changed = parametersChanged.exchange (false);

    if (changed)
        applyParameterChanges();

    const bool alt = getCurrentModifierKeys().isAltDown();
    if (alt != lastAlt && !heldTracks.empty())
    {
        lastAlt = alt;
        updateAutoCrossfade();
        updateAutoFaderIndicators();
    }
    lastAlt = alt;

    // The recordings a recovery brought back, or left where they lie, as
    // they arrive, whenever that is (a slow recordings disk takes its time):
    // only an editor on the screen takes them, so one a host makes and
    // destroys at once, or keeps hidden, leaves them for the next. Asking
    // costs an atomic read. This is where a recording counts as told: taken,
    // it is on the notice on the screen in the same call. One the teller
    // claimed for this editor and that it had not taken when it goes is
    // given back (~Teller).
    if (RecoveredRecordings::hasUntold() && isShowing())
    {
        const auto recovered = recoveredTeller.takeUntold();
        const auto waiting = recoveredTeller.takeWaiting();

        if (!recovered.empty() || !waiting.empty())
            showRecordingFailures (recovered, waiting);
    }

    // A held fader keeps the pace up: its Alt key is read at every tick.
    return changed || !heldTracks.empty();
}

void MainArea::applyParameterChanges()
{
    const bool synced = isParameterOn (ParameterIDs::delaySync);
    delayTimeKnob->setVisible (!synced);
    delayTimeSyncedKnob->setVisible (synced);

    const bool trimmers = isParameterOn (ParameterIDs::trimmers);
    if (trimmerPanel.isVisible() != trimmers || tapeControls.isVisible() == trimmers)
    {
        tapeControls.setVisible (!trimmers);
        trimmerPanel.setVisible (trimmers);
        refreshMidiLearnOverlayAsync();
    }

    const bool delayOn = isParameterOn (ParameterIDs::delayOn);
    delayMeter.setVisible (delayOn);
    delayDisplay.setVisible (delayOn);
    delayDisplayDark.setVisible (!delayOn);
    delaySyncButton->setFilmstrip (delayOn ? syncButtonImage : syncButtonDarkImage);

    for (auto* knob : {delayTimeKnob.get(), delayTimeSyncedKnob.get()})
    {
        knob->showsPopupOnPress = knob->showsTooltipOnHover = !delayOn;
        knob->tooltipLife = 2000;
    }

    reverbMeter.setVisible (isParameterOn (ParameterIDs::reverbOn));

    const bool anyOn = processor.isAnyAutoFaderOn();
    if (autoFadeButton->isOn() != anyOn && heldTracks.empty())
        autoFadeButton->setOn (anyOn);
    autoFadeButton->setTooltip (anyOn ? "Disable Automatic Faders" : "Enable Automatic Faders");

    updateAutoCrossfade();
    updateAutoFaderIndicators();
}

//==============================================================================
void MainArea::buttonClicked (HMButton* button)
{
    for (int i = 0; i < 3; ++i)
        if (button == setLocatorButtons[(size_t) i].get())
            processor.setLocatorToCurrentPosition (i);
}

void MainArea::buttonReleased (HMButton* button)
{
    if (button != autoFadeButton.get())
        return;

    const bool on = processor.isAnyAutoFaderOn();
    undoManager->beginNewTransaction (on ? "Disable Automatic Faders" : "Enable Automatic Faders");

    for (int track = 1; track <= 4; ++track)
        if (auto* parameter = processor.getAutoFaderParameter (track))
            writeParameter (*parameter, on ? 0.0f : 1.0f, &tree, undoManager);

    applyParameterChanges();
}

//==============================================================================
void MainArea::trackFaderDragStarted (int track)
{
    heldTracks.insert (track);
    lastGrabbedTrack = track;
    updateAutoCrossfade();
    updateAutoFaderIndicators();
}

void MainArea::trackFaderDragEnded (int track)
{
    heldTracks.erase (track);

    if (lastGrabbedTrack == track)
        lastGrabbedTrack = heldTracks.empty() ? 0 : *heldTracks.begin();

    updateAutoCrossfade();
    updateAutoFaderIndicators();
}

void MainArea::trackFaderModifiersChanged (int)
{
    updateAutoCrossfade();
    updateAutoFaderIndicators();
}

std::set<int> MainArea::getHeldAutoFaderTracks() const
{
    std::set<int> held;
    for (int track : heldTracks)
        if (isParameterOn (ParameterIDs::autoFaderPrefix + juce::String (track)))
            held.insert (track);
    return held;
}

void MainArea::updateAutoCrossfade()
{
    const bool alt = getCurrentModifierKeys().isAltDown();
    const bool anyOn = processor.isAnyAutoFaderOn();

    // Alt with every switch off crossfades over all held tracks, switches
    // ignored (the indicators show all switches on meanwhile); otherwise only
    // the held tracks with their switch on take part.
    const auto held = (alt && !anyOn) ? heldTracks : getHeldAutoFaderTracks();

    if (held.empty())
    {
        stopAutoCrossfade();
        return;
    }

    const int lead = held.count (lastGrabbedTrack) > 0 ? lastGrabbedTrack : *held.begin();
    const bool leadOn = isParameterOn (ParameterIDs::autoFaderPrefix + juce::String (lead));

    if (!((leadOn && !alt) || (alt && !anyOn)))
    {
        stopAutoCrossfade();
        return;
    }

    if (autoCrossfade != nullptr && runningLead == lead && runningAlt == alt && runningHeld == held)
        return;

    startAutoCrossfade (lead, alt, held);
}

void MainArea::startAutoCrossfade (int lead, bool ignoreSwitches, const std::set<int>& held)
{
    stopAutoCrossfade();

    if (tree.getParameter (ParameterIDs::levelPrefix + juce::String (lead)) != nullptr)
    {
        autoCrossfade = std::make_unique<AutoCrossfadeHandler> (&tree, undoManager, ignoreSwitches, held, [this] (int track) -> ParameterInteractionController*
                                                                { return track >= 1 && track <= 4 ? levelControllers[(size_t) track - 1].get() : nullptr; });

        for (int track = 1; track <= 4; ++track)
            if (autoCrossfade->isManagingTrack (track))
                trackPanels[(size_t) track - 1]->repaint();
    }

    runningLead = lead;
    runningAlt = ignoreSwitches;
    runningHeld = held;
}

void MainArea::stopAutoCrossfade()
{
    if (autoCrossfade != nullptr)
    {
        autoCrossfade.reset();
        for (auto& trackPanel : trackPanels)
            trackPanel->repaint();
    }

    runningLead = 0;
    runningAlt = false;
    runningHeld.clear();
}

void MainArea::updateAutoFaderIndicators()
{
    const bool alt = getCurrentModifierKeys().isAltDown();
    const bool held = !heldTracks.empty();
    const bool anyOn = processor.isAnyAutoFaderOn();
    const bool previewOff = anyOn && held && alt;
    const bool previewOn = !anyOn && held && alt;

    autoFadeButton->setOn (previewOff ? false : previewOn ? true
                                                          : anyOn);

    for (int track = 1; track <= 4; ++track)
    {
        auto& trackPanel = *trackPanels[(size_t) track - 1];

        if (previewOff)
        {
            trackPanel.setAutoFaderHighlight (false);
            trackPanel.getAutoFaderButton().setOn (false);
            continue;
        }

        trackPanel.updateAutoFaderButton();
        if (previewOn)
            trackPanel.getAutoFaderButton().setOn (true);

        auto* level = tree.getParameter (ParameterIDs::levelPrefix + juce::String (track));
        const bool silent = level != nullptr && level->getValue() < 0.001f;
        const bool managed = autoCrossfade != nullptr && autoCrossfade->isManagingTrack (track);
        trackPanel.setAutoFaderHighlight (!isTrackHeld (track) && !managed && (isParameterOn (ParameterIDs::autoFaderPrefix + juce::String (track)) || previewOn) && silent);
    }
}
