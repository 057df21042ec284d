#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** One MIDI-learn binding: a parameter (or MIDI-learn command) identifier
    driven by a MIDI source.

    Only controllers are learned and dispatched; notes and pitch bend exist so
    that stored mappings of those kinds can be read and shown.

    Thread contract: a plain value type. The text forms use juce::String and
    belong to the message thread.
*/
struct MidiMapping
{
    /** The kinds of MIDI source, as stored in `sourceType`. */
    enum SourceType : int
    {
        controller = 0,
        note = 1,
        pitchBend = 2
    };

    juce::String parameterID;
    int sourceType = controller;
    int channel = 1; ///< 1 to 16, as juce::MidiMessage reports it
    int number = 0;  ///< controller or note number; unused for pitch bend

    /** "CC7 (1)", "C#3 (2)", "PB (3)"; empty for an unknown source type. */
    juce::String toShortString() const;

    /** "CC 7 / Ch 1", "Note C#3 / Ch 2", "Pitch Bend / Ch 3"; empty for an unknown source type. */
    juce::String toDisplayString() const;

    /** Note name with sharps and octave, middle C (60) = "C3"; empty above 127. */
    static juce::String getNoteName (int noteNumber);

    bool operator== (const MidiMapping& other) const noexcept
    {
        return parameterID == other.parameterID && sourceType == other.sourceType && channel == other.channel && number == other.number;
    }

    bool operator!= (const MidiMapping& other) const noexcept { return !operator== (other); }
};
