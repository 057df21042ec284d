#pragma once

#include "TrackLevelFader.h"
#include "widgets/AudioFileNameDisplay.h"
#include "widgets/DriveMeterComponent.h"
#include "widgets/HMButton.h"
#include "widgets/HMKnob.h"
#include "widgets/LevelMeterComponent.h"
#include "widgets/MenuLookAndFeel.h"
#include "widgets/PanelImage.h"
#include "widgets/PopupLookAndFeel.h"
#include "widgets/RecordingWarningBlinker.h"
#include "widgets/SampleDropOverlay.h"

#include "engine/TapeTrack.h"
#include "views/InputSelector.h"
#include "views/MidiLearnTarget.h"

#include <array>
#include <vector>

class VornakiteAudioProcessor;

/** One track's channel strip: the sample name display, the arm button and
    the recording-input selector, six knobs, the level fader with its meter,
    solo, mute and automatic-fader buttons, and the drive light. It takes one
    audio file dropped onto it. The strip's artwork belongs to the main area's
    panel picture; the panel paints nothing itself.

    Thread contract: message thread. The track delivers its notifications on
    the message thread; markForRepaint may be called from any thread.
*/
class TapeTrackPanel : public juce::Component,
                       public juce::FileDragAndDropTarget,
                       private HMButton::Listener,
                       private TapeTrack::Listener,
                       private RecordingWarningBlinker::Listener
{
public:
    TapeTrackPanel (VornakiteAudioProcessor& processor, juce::AudioProcessorValueTreeState& tree, int track,
                    TrackLevelFaderHandler* handler, ParameterInteractionController* controller,
                    RecordingWarningBlinker& warning);
    ~TapeTrackPanel() override;

    /** Lights the arm button while the track is armed or the arm warning
        blinks, and words its tooltip. */
    void updateArmButton();

    /** Appends the strip's learnable controls to the MIDI-learn list. */
    void addMidiLearnTargets (std::vector<MidiLearnTarget>& targets);

    /** A repaint posted to the message thread; nothing once the panel is gone. */
    void markForRepaint();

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
    AudioFileNameDisplay& getNameDisplay() { return nameDisplay; }
    SampleDropOverlay& getDropHighlight() { return dropHighlight; }
    juce::Component& getInputSelector() { return inputSelector; }
    int getTrackNumber() const noexcept { return trackNumber; }

    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    void buttonClicked (HMButton* button) override;
    void recordEnabledChanged (TapeTrack&, bool) override { updateArmButton(); }
    void warningBlinkChanged() override { updateArmButton(); }

    int trackNumber;
    SampleDropOverlay dropHighlight;
    VornakiteAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& tree;
    RecordingWarningBlinker& warning;
    DriveMeterComponent driveMeter;
    LevelMeterComponent levelMeter;
    PopupLookAndFeel popupLookAndFeel;
    MenuLookAndFeel menuLookAndFeel;
    PanelImage ledShine;
    std::array<std::unique_ptr<HMKnob>, 6> knobs;
    std::unique_ptr<TrackLevelFader> levelFader;
    std::unique_ptr<HMButton> muteButton, soloButton, autoFaderButton;
    HMButton armButton;
    InputSelector inputSelector;
    AudioFileNameDisplay nameDisplay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapeTrackPanel)
};
