#pragma once

#include "DisplayLookAndFeel.h"
#include "HMComponent.h"
#include "InputSelector.h"
#include "PitchWidget.h"
#include "ReverseSampleButton.h"

#include "core/VornakiteAudioProcessor.h"
#include "widgets/AudioFileNameDisplay.h"
#include "widgets/NonFocusableTextButton.h"
#include "widgets/RecordingWarningBlinker.h"

/** The strip left of a track's lane: the sample's name with its menu, the
    track number, "ARM", the recording input, the pitch and "REV". The pitch
    and REV are disabled while the track records; ARM shows the track's arm
    state and blinks with the other arm buttons while a recording waits for
    an armed track.

    Thread contract: message thread only (the track, the processor and the
    blinker notify there).
*/
class TapeTrackControls : public HMComponent,
                          public juce::Button::Listener,
                          public TapeTrack::Listener,
                          public VornakiteAudioProcessor::UIListener,
                          public RecordingWarningBlinker::Listener
{
public:
    TapeTrackControls (int trackNumber, VornakiteAudioProcessor& processor, RecordingWarningBlinker& blinker);
    ~TapeTrackControls() override;

    AudioFileNameDisplay& getFileNameDisplay() noexcept { return fileNameDisplay; }
    ReverseSampleButton& getReverseButton() noexcept { return reverseButton; }
    PitchWidget& getPitchWidget() noexcept { return pitchWidget; }
    juce::TextButton& getArmButton() noexcept { return armButton; }
    InputSelector& getInputSelector() noexcept { return inputSelector; }

    void updateArmButton();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void recordEnabledChanged (TapeTrack&, bool) override { updateArmButton(); }
    void trackRecordingStateChanged() override;
    void warningBlinkChanged() override { updateArmButton(); }

private:
    void updateEnablement();

    const int trackNumber;
    VornakiteAudioProcessor& processor;
    RecordingWarningBlinker& blinker;
    DisplayLookAndFeel lookAndFeel;
    AudioFileNameDisplay fileNameDisplay;
    ReverseSampleButton reverseButton;
    PitchWidget pitchWidget;
    NonFocusableTextButton armButton{"ARM"};
    InputSelector inputSelector;
    juce::Rectangle<int> numberArea{15, 18, 33, 19};
};
