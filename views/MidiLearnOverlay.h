#pragma once

#include "MidiLearnTarget.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class VornakiteAudioProcessor;

/** The layer over the main area that frames every learnable control while
    MIDI learn runs. Keeps the target list the main area hands it.

    Thread contract: message thread only.
*/
class MidiLearnOverlay : public juce::Component
{
public:
    MidiLearnOverlay (VornakiteAudioProcessor&, juce::AudioProcessorValueTreeState&) { setName ("MidiLearnOverlay"); }

    void setTargets (std::vector<MidiLearnTarget> newTargets) { targets = std::move (newTargets); }
    const std::vector<MidiLearnTarget>& getTargets() const noexcept { return targets; }

    void updateTargetBounds() {}
    void refreshTargets() {}
    void validateLearnTarget() {}
    /** Escape while learning: true when the overlay used the key. */
    bool handleEscapeKey() { return false; }

private:
    std::vector<MidiLearnTarget> targets;
};
