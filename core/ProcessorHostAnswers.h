#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** What every instance tells the host about itself and never changes: its
    name, that it takes MIDI and makes none, that it has no tail and an
    editor, and that it has one program (whose name the processor gives).

    Thread contract: any thread; constant answers, no state.
*/
class ProcessorHostAnswers : public juce::AudioProcessor
{
public:
    using juce::AudioProcessor::AudioProcessor;

    const juce::String getName() const override { return "Dravolune"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    void changeProgramName (int, const juce::String&) override {}
};
