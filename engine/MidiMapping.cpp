/*
 * Renders a mapping's source as compact or spelled-out text from its kind, number and channel,
 * naming notes through the shared helper.
 */
#include "MidiMapping.h"

juce::String MidiMapping::getNoteName (int noteNumber)
{
    // Numbers outside the MIDI range 0 to 127, negative ones included, give an empty name.
    if (noteNumber < 0 || noteNumber > 127)
        return {};

    // Sharps, octave included, middle C in octave 3: note 61 gives "C#3".
    return juce::MidiMessage::getMidiNoteName (noteNumber, true, true, 3);
}

juce::String MidiMapping::toShortString() const
{
    switch (sourceType)
    {
        case controller:
            return "CC" + juce::String (number) + " (" + juce::String (channel) + ")";
        case note:
            return getNoteName (number) + " (" + juce::String (channel) + ")";
        case pitchBend:
            return "PB (" + juce::String (channel) + ")";
        default:
            return {};
    }
}

juce::String MidiMapping::toDisplayString() const
{
    switch (sourceType)
    {
        case controller:
            return "CC " + juce::String (number) + " / Ch " + juce::String (channel);
        case note:
            return "Note " + getNoteName (number) + " / Ch " + juce::String (channel);
        case pitchBend:
            return "Pitch Bend / Ch " + juce::String (channel);
        default:
            return {};
    }
}
