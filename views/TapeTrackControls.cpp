#include "TapeTrackControls.h"

#include "core/VornakiteAudioProcessor.h"

TapeTrackControls::TapeTrackControls (int number, VornakiteAudioProcessor& p, RecordingWarningBlinker& b)
    : HMComponent ("TapeTrackControls" + juce::String (number))
    , trackNumber (number)
    , processor (p)
    , blinker (b)
{
    setInterceptsMouseClicks (false, false);
}

void TapeTrackControls::paint (juce::Graphics& g)
{
    // Display look: black panels with clip-green type.
    const juce::Colour green (0xFF64A45B);
    const juce::Rectangle<int> nameArea (15, 2, 136, 14), numberArea (15, 18, 33, 19);

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRect (numberArea);
    g.fillRect (nameArea);

    g.setColour (green);
    g.setFont (juce::Font ("Arial", 16.0f, juce::Font::bold));
    g.drawText (juce::String (trackNumber), numberArea, juce::Justification::centred, false);
    g.setFont (juce::Font ("Arial", 10.0f, juce::Font::plain));
    g.drawText (processor.getTrack (trackNumber).getDisplayName(), nameArea.reduced (3, 0), juce::Justification::centredLeft, true);
}
