/*
 * Builds and lays out a track's side strip: the file name, pitch widget, REV button, ARM button
 * and input selector, with the track number painted in a dimmed box. The strip listens to the
 * track, the processor and the blinker, registering in the constructor and removing itself in the
 * destructor in reverse order. ARM does not toggle itself on click; its lit state is recomputed
 * from the record-enabled flag or the blink phase. Pitch and REV are disabled while the track
 * records.
 */
#include "TapeTrackControls.h"

namespace
{
    const juce::Colour clipGreen (0xFF64A45B);
} // namespace

TapeTrackControls::TapeTrackControls (int number, VornakiteAudioProcessor& p, RecordingWarningBlinker& b)
    : HMComponent ("TapeTrackControls" + juce::String (number))
    , trackNumber (number)
    , processor (p)
    , blinker (b)
    , fileNameDisplay (p, number)
    , reverseButton (p, number)
    , pitchWidget (p, p.getTrack (number))
    , inputSelector (p, lookAndFeel, lookAndFeel, 0, number, false)
{
    lookAndFeel.setColour (juce::TextButton::textColourOnId, clipGreen);

    // The name display, REV and the pitch register with the track themselves.
    fileNameDisplay.textColour = clipGreen;
    fileNameDisplay.showStepArrows = true;

    armButton.setColour (juce::TextButton::textColourOnId, clipGreen);
    // Clicks never flip the state; updateArmButton sets it from the processor, and the press acts
    // on mouse down.
    armButton.setClickingTogglesState (false);
    armButton.setTriggeredOnMouseDown (true);
    armButton.addListener (this);

    addAndMakeVisible (reverseButton);
    addAndMakeVisible (pitchWidget);
    addAndMakeVisible (fileNameDisplay);
    addAndMakeVisible (armButton);
    addAndMakeVisible (inputSelector);

    processor.getTrack (trackNumber).addListener (this);
    processor.addUIListener (this);
    blinker.addListener (this);

    updateArmButton();
    updateEnablement();
}

TapeTrackControls::~TapeTrackControls()
{
    blinker.removeListener (this);
    processor.removeUIListener (this);
    processor.getTrack (trackNumber).removeListener (this);
    armButton.removeListener (this);
}

void TapeTrackControls::resized()
{
    fileNameDisplay.setBounds (15, 2, 136, 14);
    pitchWidget.setBounds (50, 18, 74, 47);
    reverseButton.setBounds (126, 18, 25, 47);

    auto column = juce::Rectangle<int> (15, 18, 33, 47);
    // The 15,18,33,47 column is carved from the bottom up: 13 px for the input, 15 px for ARM
    // above it, and the 19 px left over becomes numberArea.
    inputSelector.setBounds (column.removeFromBottom (13));
    armButton.setBounds (column.removeFromBottom (15));
    numberArea = column;
}

void TapeTrackControls::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRect (numberArea);
    g.fillRect (fileNameDisplay.getBounds());

    g.setColour (clipGreen);
    g.setFont (juce::Font ("Arial", 16.0f, juce::Font::bold));
    g.drawText (juce::String (trackNumber), numberArea, juce::Justification::centred, false);
}

void TapeTrackControls::buttonClicked (juce::Button* button)
{
    if (button == &armButton)
        toggleRecordEnabled (processor, trackNumber, armButton);
}

void TapeTrackControls::updateArmButton()
{
    // The button is lit when the track is armed, or during the blinker's on phase while the arm
    // warning is active.
    const bool on = processor.isRecordEnabled (trackNumber) || (blinker.isArmWarningOn() && blinker.isBlinkOn());
    armButton.setToggleState (on, juce::dontSendNotification);
}

void TapeTrackControls::trackRecordingStateChanged()
{
    updateEnablement();
    pitchWidget.repaint();
    reverseButton.repaint();
}

void TapeTrackControls::updateEnablement()
{
    const bool recording = processor.isTrackRecording (trackNumber);
    pitchWidget.setEnabled (!recording);
    reverseButton.setEnabled (!recording);
}
