#pragma once

#include "AutoCrossfadeHandler.h"
#include "CassetteLid.h"
#include "DelayDisplay.h"
#include "LocatorButton.h"
#include "TapeCounter.h"
#include "TapeReel.h"
#include "TapeTrackPanel.h"
#include "TrackLevelFaderHandler.h"
#include "TransportKeys.h"
#include "widgets/HMButton.h"
#include "widgets/HMKnob.h"
#include "widgets/LevelMeterComponent.h"
#include "widgets/PanelImage.h"
#include "widgets/ParameterHMFader.h"
#include "widgets/ParameterInteractionController.h"
#include "widgets/PopupLookAndFeel.h"
#include "widgets/RecordingWarningBlinker.h"
#include "widgets/WidgetTicker.h"

#include "core/VornakiteAudioProcessor.h"
#include "engine/recovery/RecoveredRecordings.h"
#include "views/AppNotice.h"
#include "views/AssignOutputsComponent.h"
#include "views/DravoPackDisplay.h"
#include "views/MidiLearnOverlay.h"
#include "views/MissingSamplesComponent.h"
#include "views/RecordingFailureNotice.h"
#include "views/RenameSamples.h"
#include "views/TapeEditor.h"
#include "views/VirtualKeyboard.h"

#include <array>
#include <atomic>
#include <set>

/** The deck below the menu bar: the panel picture, four track strips, the
    tape, delay, reverb and master sections, the transport, counter, reels and
    cassette, and the screen pages over the upper part.

    Thread contract: message thread. Parameter callbacks may come from the
    audio thread (automation) or host threads: they only set an atomic flag
    that the area's 30 ms timer turns into the reactions. The processor's UI
    notifications are taken on the message thread; from any other thread they
    hop there through a safe reference.

    One class over three files: MainArea.cpp builds and lays out the children,
    MainAreaDeck.cpp answers the deck's switches, faders and auto crossfade,
    MainAreaPages.cpp shows the pages, the notices, the keyboard and the
    MIDI-learn targets.
*/
class MainArea : public juce::Component,
                 private VornakiteAudioProcessor::UIListener,
                 private juce::AudioProcessorParameter::Listener,
                 private HMButton::Listener,
                 public TrackLevelFaderHandler,
                 private VirtualKeyboard::Listener,
                 public WidgetTicker::Client
{
public:
    MainArea (VornakiteAudioProcessor& processor, juce::AudioProcessorValueTreeState& tree);
    ~MainArea() override;

    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

    /** Runs the reactions to changed parameters now (the timer's work). */
    void applyParameterChanges();
    void updateAutoFaderIndicators();
    void updateVirtualKeyboardVisibility();
    bool isTrackHeld (int track) const { return heldTracks.count (track) > 0; }
    void updateAutoCrossfade();
    void startAutoCrossfade (int leadTrack, bool ignoreSwitches, const std::set<int>& held);
    void stopAutoCrossfade();
    std::set<int> getHeldAutoFaderTracks() const;
    void refreshMidiLearnOverlayAsync();

    // The 40 learnable controls of the area itself, in their fixed order.
    std::vector<MidiLearnTarget> makeMidiLearnTargets();

    // Children, reachable for the editor's tests and the snapshot tool.
    juce::Component* findChild (const juce::String& name) const;
    TapeTrackPanel& getTrackPanel (int track) { return *trackPanels[(size_t) track - 1]; }
    RecordingWarningBlinker& getRecordingWarning() { return recordingWarningBlinker; }

    /** Tells, in the failure notice, every failed take the processor has not
        shown yet, and below them the recordings a startup recovery brought
        back (RecordingFailureReport::describeRecovered) and those it left
        where they lie (describeWaiting) when there are any. The notice
        leaves the deck in use. The ticks hand it the recordings as they
        arrive, while the area is on the screen. */
    void showRecordingFailures (const std::vector<RecoveredRecordings::Recording>& recovered = {},
                                const std::vector<RecoveredRecordings::Waiting>& waiting = {});
    RecordingFailureNotice& getRecordingFailureNotice() { return recordingFailureNotice; }

    /** The notice of the program around the instrument (AppNotice): set by
        the standalone application, never by a plug-in. */
    AppNotice& getAppNotice() { return appNotice; }
    juce::ImageComponent& getArtwork() { return artwork; }
    AutoCrossfadeHandler* getAutoCrossfade() { return autoCrossfade.get(); }

    void trackFaderDragStarted (int track) override;
    void trackFaderDragEnded (int track) override;
    void trackFaderModifiersChanged (int track) override;

    void uiStateChanged() override;
    void artworkChanged() override;
    void virtualKeyboardVisibilityChanged() override;
    void recordingFailed() override;

private:
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}
    void buttonClicked (HMButton* button) override;
    void buttonReleased (HMButton* button) override;
    void virtualKeyPressed (int note, float velocity) override;
    void virtualKeyReleased (int note) override;
    bool tick() override;

    std::unique_ptr<HMKnob> createKnob (const Filmstrip& filmstrip, const juce::String& id, juce::Component* parent = nullptr);
    std::unique_ptr<HMButton> createButton (const Filmstrip& filmstrip, const juce::String& id);
    void setUpImage (juce::ImageComponent& component, const juce::String& name, bool takesClicks = false);
    bool isParameterOn (const juce::String& id) const;

    VornakiteAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& tree;
    juce::UndoManager* undoManager;
    PopupLookAndFeel popupLookAndFeel;

    LevelMeterComponent mainMeter, delayMeter, reverbMeter;
    RecordingWarningBlinker recordingWarningBlinker;
    TapeEditor tapeEditor;
    MissingSamplesComponent missingSamples;
    AssignOutputsComponent assignOutputs;
    CassetteLid cassetteLid;
    RenameSamples renameSamples;
    DravoPackDisplay packDisplay;
    MidiLearnOverlay midiLearnOverlay;
    TapeCounter tapeCounter;
    TapeReel tapeReel;
    LocatorButton rtzButton;
    std::array<std::unique_ptr<LocatorButton>, 3> locatorButtons;
    std::array<std::unique_ptr<HMButton>, 3> setLocatorButtons;
    ReverseButton reverseButton;
    DelayDisplay delayDisplay;
    PlayButton playButton;
    StopButton stopButton;
    CueButton cueButton;
    RewindButton rewindButton;
    FFButton ffButton;
    RecordButton recordButton;
    PanelImage panel, mainMeterShineLeft, mainMeterShineRight, delayMeterShine, reverbMeterShine,
        delayDisplayDark, artwork, screenPixels, trimmerPanel;
    juce::Component tapeControls;
    std::array<HiddenToggleButton, 4> trimmerPanelToggles;
    std::array<std::unique_ptr<ParameterInteractionController>, 4> levelControllers;
    std::array<std::unique_ptr<TapeTrackPanel>, 4> trackPanels;

    std::unique_ptr<HMKnob> tapeSpeedKnob, tapeSpeedTrimmer, tapeLagKnob, tapeLagTrimmer, wobbleKnob, wobbleTrimmer,
        wowTrimmer, flutterTrimmer, driftTrimmer, wowFrequencyTrimmer, flutterFrequencyTrimmer, noiseKnob,
        noiseTrimmer, dropoutsKnob, dropoutsTrimmer;
    std::unique_ptr<HMButton> delayOnButton, delaySyncButton;
    Filmstrip syncButtonImage, syncButtonDarkImage;
    std::unique_ptr<HMKnob> delayTimeKnob, delayTimeSyncedKnob, delayFeedbackKnob, delayTiltKnob, delayLevelKnob;
    std::unique_ptr<HMButton> autoFadeButton;
    std::unique_ptr<ParameterHMFader> masterFader;
    std::unique_ptr<HMButton> reverbOnButton;
    std::unique_ptr<HMKnob> reverbPredelayKnob, reverbDecayKnob, reverbCutoffKnob, reverbTiltKnob, reverbLevelKnob;
    std::unique_ptr<HMButton> retrigButton, onBarButton;
    std::unique_ptr<ParameterHMFader> barsSwitch, tapeTypeSwitch;
    VirtualKeyboard virtualKeyboard;
    RecordingFailureNotice recordingFailureNotice;
    AppNotice appNotice;
    RecoveredRecordings::Teller recoveredTeller; // what the notice tells of the recordings brought back or waiting

    std::unique_ptr<AutoCrossfadeHandler> autoCrossfade;
    int lastGrabbedTrack = 0;
    std::set<int> runningHeld;
    int runningLead = 0;
    bool runningAlt = false;
    std::set<int> heldTracks;
    bool lastAlt = false;

    std::atomic<bool> parametersChanged{true};
    std::vector<juce::RangedAudioParameter*> watchedParameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainArea)
};
