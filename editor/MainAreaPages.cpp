/*
 * Reacts to the processor's UI notifications on the message thread. It maps the overlay page
 * number onto the visible screen page, stacks the MIDI-learn overlay and the notices, loads the
 * cassette artwork, shows the virtual keyboard and forwards its keys, and gathers failed takes and
 * recovered recordings into paragraphs for the failure notice. A notification that arrives on
 * another thread posts itself again through callAsync with a SafePointer, so it does nothing if
 * the area is deleted first. makeMidiLearnTargets lists the area's 40 learnable controls and then
 * each track panel's own.
 */
#include "MainArea.h"

#include "CassetteArtwork.h"
#include "widgets/EditorHelpers.h"

#include "core/ParameterIDs.h"
#include "core/RecordingFailureReport.h"

// The main area's pages: the overlay page on show, the notice of failed
// takes and of recordings brought back, the cassette artwork, the on-screen
// keyboard and the MIDI-learn overlay with its targets on the deck.

//==============================================================================
void MainArea::mouseDown (const juce::MouseEvent& e)
{
    // Only a click whose event component is the area itself dismisses the top overlay, so a click
    // that lands on a child control leaves the page open.
    if (e.eventComponent == this)
        processor.dismissTopOverlay();
}

void MainArea::uiStateChanged()
{
    // Off the message thread the call is posted again and returns at once; the posted call runs
    // this same method later, now on the message thread.
    if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainArea> (this)]
                                         { if (auto* area = safe.getComponent()) area->uiStateChanged(); });
        return;
    }

    // Page 1 is the tape editor, 2, 5 and 6 the pack display (which picks its page), 3 assign
    // outputs, 7 rename and 8 missing samples; any other number, such as 0 or 4, shows none of
    // them.
    const int page = processor.getOverlayPage();
    packDisplay.setVisible (page == 2 || page == 5 || page == 6);
    packDisplay.showPage (page);
    tapeEditor.setVisible (page == 1);
    renameSamples.setVisible (page == 7);
    missingSamples.setVisible (page == 8);
    assignOutputs.setVisible (page == 3);

    // The pixel veil follows the pages: for page 5 the pack display shows and so does the veil;
    // with no page shown it hides.
    screenPixels.setVisible (packDisplay.isVisible() || tapeEditor.isVisible() || renameSamples.isVisible() || missingSamples.isVisible() || assignOutputs.isVisible());

    const bool learning = processor.isMidiLearnActive();
    midiLearnOverlay.setVisible (learning);

    if (learning)
    {
        midiLearnOverlay.toBehind (&screenPixels); // keep the pixel veil on top
        midiLearnOverlay.toFront (false);
        // The learn targets are measured one message later, after the page changes above have
        // taken effect.
        refreshMidiLearnOverlayAsync();
    }

    // The notices are raised after the learn overlay, so they sit above it, and the app notice
    // comes last, above the failure notice.
    if (recordingFailureNotice.isVisible())
        recordingFailureNotice.toFront (false);

    if (appNotice.isVisible())
        appNotice.toFront (false);
}

// Calls showRecordingFailures with empty recovered and waiting lists, so this path reports only
// the processor's failed takes.
void MainArea::recordingFailed()
{
    // Always one hop later: the editor's content may still be putting itself
    // together.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainArea> (this)]
                                     { if (auto* area = safe.getComponent()) area->showRecordingFailures(); });
}

void MainArea::showRecordingFailures (const std::vector<RecoveredRecordings::Recording>& recovered,
                                      const std::vector<RecoveredRecordings::Waiting>& waiting)
{
    // The failures are fetched before the empty check, so a call with nothing new from any source
    // returns without touching the notice.
    const auto failures = processor.takeRecordingFailures();

    if (failures.empty() && recovered.empty() && waiting.empty())
        return;

    // Input a track is losing is one paragraph, kept current as the loss
    // grows; the take's outcome that carries that loss takes its place. Put
    // away, it comes back for a punch it newly lost, not for seconds.
    std::vector<RecordingFailureNotice::Paragraph> paragraphs;

    // The paragraph key joins track and loss number: track 3 with loss 7 gives 3000007. Without a
    // loss number the key is 0. A take still failing is marked live, and one with a silent input
    // bus counts as silent news rather than failed.
    for (const auto& failure : failures)
        paragraphs.push_back ({RecordingFailureReport::describe (failure),
                               failure.lossNumber > 0 ? failure.track * 1000000 + failure.lossNumber : 0,
                               failure.when == TakeFailure::When::ongoing,
                               failure.lostPunches,
                               failure.silentInputBus > 0 ? RecordingFailureReport::NewsKind::silent : RecordingFailureReport::NewsKind::failed});

    // Recordings brought back are news of their own, told once, never live.
    // They are no take: the notice only tells where each one is.
    for (const auto& recording : recovered)
        paragraphs.push_back ({RecordingFailureReport::describeRecovered (recording), 0, false, 0, RecordingFailureReport::NewsKind::broughtBack});

    // So are the recordings it left where they lie: where each waits.
    for (const auto& recording : waiting)
        paragraphs.push_back ({RecordingFailureReport::describeWaiting (recording), 0, false, 0, RecordingFailureReport::NewsKind::waiting});

    // The card's title names every kind of news on it, whatever came first.
    recordingFailureNotice.show (paragraphs);
}

void MainArea::artworkChanged()
{
    if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainArea> (this)]
                                         { if (auto* area = safe.getComponent()) area->artworkChanged(); });
        return;
    }

    // The widget takes half the image's pixels, so a 442 x 282 picture becomes 221 x 141, the
    // artwork size set in MainAreaLayout.
    const auto image = CassetteArtwork::load (processor, processor.getArtworkLocation());
    artwork.setImage (image, juce::RectanglePlacement::fillDestination);
    artwork.setSize (image.getWidth() / 2, image.getHeight() / 2);
}

void MainArea::virtualKeyboardVisibilityChanged()
{
    if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainArea> (this)]
                                         { if (auto* area = safe.getComponent()) area->updateVirtualKeyboardVisibility(); });
        return;
    }

    updateVirtualKeyboardVisibility();
}

void MainArea::updateVirtualKeyboardVisibility()
{
    // Hiding the keyboard sends all notes off, so keys still held when it goes do not leave notes
    // hanging.
    const bool visible = processor.isVirtualKeyboardVisible();
    virtualKeyboard.setVisible (visible);

    if (!visible)
        processor.keyboardAllNotesOff();
}

// Notes go straight to the processor; the keyboard keeps no state here.
void MainArea::virtualKeyPressed (int note, float velocity)
{
    processor.keyboardNoteOn (note, velocity);
}

void MainArea::virtualKeyReleased (int note)
{
    processor.keyboardNoteOff (note);
}

// The refresh runs one message later and is dropped if the area is gone or learning has ended by
// then. Bounds are updated before the targets are refreshed and the current learn target is
// checked.
void MainArea::refreshMidiLearnOverlayAsync()
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainArea> (this)]
                                     {
                                         auto* area = safe.getComponent();
                                         if (area == nullptr || ! area->processor.isMidiLearnActive())
                                             return;

                                         area->midiLearnOverlay.updateTargetBounds();
                                         area->midiLearnOverlay.refreshTargets();
                                         area->midiLearnOverlay.validateLearnTarget();
                                         area->midiLearnOverlay.repaint(); });
}

//==============================================================================
std::vector<MidiLearnTarget> MainArea::makeMidiLearnTargets()
{
    // The order is fixed. The five normal tape knobs and their trimmers share parameter IDs, so
    // each of those parameters has two targets. The tape knobs' number pairs equal
    // MainAreaLayout's bigKnobLearnTrim (6, 4) and smallKnobLearnTrim (5, 4).
    std::vector<MidiLearnTarget> targets{
        {ParameterIDs::tapeSpeed, tapeSpeedKnob.get(), 6, 4},
        {ParameterIDs::tapeLag, tapeLagKnob.get(), 5, 4},
        {ParameterIDs::wobble, wobbleKnob.get(), 5, 4},
        {ParameterIDs::noiseLevel, noiseKnob.get(), 5, 4},
        {ParameterIDs::dropouts, dropoutsKnob.get(), 5, 4},
        {ParameterIDs::tapeSpeed, tapeSpeedTrimmer.get(), 0, 0},
        {ParameterIDs::tapeLag, tapeLagTrimmer.get(), 0, 0},
        {ParameterIDs::wobble, wobbleTrimmer.get(), 0, 0},
        {ParameterIDs::noiseLevel, noiseTrimmer.get(), 0, 0},
        {ParameterIDs::dropouts, dropoutsTrimmer.get(), 0, 0},
        {ParameterIDs::wow, wowTrimmer.get(), 0, 0},
        {ParameterIDs::flutter, flutterTrimmer.get(), 0, 0},
        {ParameterIDs::drift, driftTrimmer.get(), 0, 0},
        {ParameterIDs::wowFrequency, wowFrequencyTrimmer.get(), 0, 0},
        {ParameterIDs::flutterFrequency, flutterFrequencyTrimmer.get(), 0, 0},
        {ParameterIDs::delayOn, delayOnButton.get(), 3, 0},
        {ParameterIDs::delaySync, delaySyncButton.get(), 0, 0},
        {ParameterIDs::delayTime, delayTimeKnob.get(), 9, 9},
        {ParameterIDs::delayTimeSynced, delayTimeSyncedKnob.get(), 9, 9},
        {ParameterIDs::delayFeedback, delayFeedbackKnob.get(), 9, 9},
        {ParameterIDs::delayTilt, delayTiltKnob.get(), 9, 9},
        {ParameterIDs::delayLevel, delayLevelKnob.get(), 9, 9},
        {ParameterIDs::reverbOn, reverbOnButton.get(), 3, 0},
        {ParameterIDs::reverbPredelay, reverbPredelayKnob.get(), 9, 9},
        {ParameterIDs::reverbDecay, reverbDecayKnob.get(), 9, 9},
        {ParameterIDs::reverbCutoff, reverbCutoffKnob.get(), 9, 9},
        {ParameterIDs::reverbTilt, reverbTiltKnob.get(), 9, 9},
        {ParameterIDs::reverbLevel, reverbLevelKnob.get(), 9, 9},
        {ParameterIDs::masterLevel, masterFader.get(), 0, 0},
        {ParameterIDs::retrig, retrigButton.get(), 0, 4},
        {ParameterIDs::onBar, onBarButton.get(), 1, 4},
        {ParameterIDs::bars, barsSwitch.get(), 6, 6},
        {ParameterIDs::tapeType, tapeTypeSwitch.get(), 6, 6},
        {ParameterIDs::returnToZero, &rtzButton, 0, 5},
    };

    // The locator IDs are numbered 1 to 3 from the zero-based loop index, and the third button
    // gets a different first number.
    for (int i = 0; i < 3; ++i)
        targets.push_back ({ParameterIDs::locatorStatePrefix + juce::String (i + 1), locatorButtons[(size_t) i].get(), i == 2 ? 2 : 0, -1});

    for (int i = 0; i < 3; ++i)
        targets.push_back ({ParameterIDs::locatorSetPrefix + juce::String (i + 1), setLocatorButtons[(size_t) i].get(), i == 2 ? 2 : 0, 6});

    // The track panels append their targets after the area's 40, so the area's own targets keep
    // their places at the front.
    for (auto& trackPanel : trackPanels)
        trackPanel->addMidiLearnTargets (targets);

    return targets;
}
