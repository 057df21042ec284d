#pragma once

#include <juce_core/juce_core.h>

/** What the MIDI-learn engine needs of its owner (the processor): which
    identifiers may be learned, how a learned value is applied, and when the
    mappings were edited.

    Thread contract: `canLearnParameter` and `midiMappingsChanged` are called
    on the message thread; `applyLearnedMidiValue` on the audio thread, from
    `MidiLearnEngine::handleMidiMessage`, so it must neither allocate nor block.
*/
class MidiLearnEngineHost
{
public:
    virtual ~MidiLearnEngineHost() = default;

    /** Whether `parameterID` (a parameter or MIDI-learn command) may become a learn target. */
    virtual bool canLearnParameter (const juce::String& parameterID) = 0;

    /** Applies a learned controller's value, 0 to 1, to `parameterID`. */
    virtual void applyLearnedMidiValue (const juce::String& parameterID, float value) = 0;

    /** The mappings were edited through the engine (learned, replaced or cleared). */
    virtual void midiMappingsChanged() = 0;
};
