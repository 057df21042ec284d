#pragma once

#include "DriveMeterComponent.h"
#include "HMButton.h"
#include "HMKnob.h"
#include "LevelMeterComponent.h"
#include "MenuLookAndFeel.h"
#include "PopupLookAndFeel.h"
#include "RecordingWarningBlinker.h"
#include "SampleDropOverlay.h"
#include "TrackLevelFader.h"

#include "views/InputSelector.h"

#include <array>

class VornakiteAudioProcessor;

/** One track's channel strip: arm button, six knobs, the level fader with its
    meter, solo, mute and automatic-fader buttons, and the drive light. The
    strip's artwork belongs to the main area's panel picture; the panel paints
    nothing itself. The sample name display and the recording-input selector
    sit in their places as plain placeholders until they are built.

    Thread contract: message thread only.
*/
class TapeTrackPanel : public juce::Component,
                       private RecordingWarningBlinker::Listener
{
public:
    TapeTrackPanel (VornakiteAudioProcessor& processor, juce::AudioProcessorValueTreeState& tree, int track,
                    TrackLevelFaderHandler* handler, ParameterInteractionController* controller,
                    RecordingWarningBlinker& warning);
    ~TapeTrackPanel() override;

    /** Shows the track's automatic-fader switch on the button. */
    void updateAutoFaderButton();
    /** Lights the automatic-fader button's alternate frame (the track would
        take part in a crossfade). */
    void setAutoFaderHighlight (bool alternate);

    enum KnobIndex
    {
        pan,
        drive,
        highEq,
        lowEq,
        delaySend,
        reverbSend
    };
    HMKnob& getKnob (KnobIndex index) { return *knobs[(size_t) index]; }
    TrackLevelFader& getLevelFader() { return *levelFader; }
    HMButton& getMuteButton() { return *muteButton; }
    HMButton& getSoloButton() { return *soloButton; }
    HMButton& getAutoFaderButton() { return *autoFaderButton; }
    HMButton& getArmButton() { return armButton; }
    juce::Component& getNameDisplay() { return nameDisplay; }
    juce::Component& getInputSelector() { return inputSelector; }
    int getTrackNumber() const noexcept { return trackNumber; }

    void resized() override;

private:
    void warningBlinkChanged() override;

    int trackNumber;
    SampleDropOverlay dropHighlight;
    VornakiteAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& tree;
    RecordingWarningBlinker& warning;
    DriveMeterComponent driveMeter;
    LevelMeterComponent levelMeter;
    PopupLookAndFeel popupLookAndFeel;
    juce::ImageComponent ledShine;
    std::array<std::unique_ptr<HMKnob>, 6> knobs;
    std::unique_ptr<TrackLevelFader> levelFader;
    std::unique_ptr<HMButton> muteButton, soloButton, autoFaderButton;
    HMButton armButton;
    MenuLookAndFeel menuLookAndFeel;
    InputSelector inputSelector;
    juce::Component nameDisplay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapeTrackPanel)
};
