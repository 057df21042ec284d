// The MIDI-learn mappings as a state carries them: the input is the inside of
// a "MidiMappings" element in a host state set on a real processor, whose
// mapping store and learn engine then read it and meet controller messages;
// the state the host gets back must read again.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > 1024 * 1024)
        return 0;

    auto& shared = fuzz_support::sharedProcessor();
    shared.reset();

    juce::MemoryOutputStream text;
    text << "<Vornakite stateFormatVersion=\"2\"><MidiMappings>";
    text.write (data, size);
    text << "</MidiMappings></Vornakite>";

    juce::MemoryBlock state;
    juce::MemoryOutputStream out (state, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getDataSize() + 1);
    out.write (text.getData(), text.getDataSize());
    out.writeByte (0);
    out.flush();

    shared.processor->setStateInformation (state.getData(), (int) state.getSize());
    shared.settle();

    // Controller messages on every channel meet whatever mappings were read.
    juce::AudioBuffer<float> buffer (shared.processor->getTotalNumOutputChannels(), 64);
    juce::MidiBuffer midi;

    for (int channel = 1; channel <= 16; ++channel)
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, 7, 100), 0);
        midi.addEvent (juce::MidiMessage::noteOn (channel, 60, (juce::uint8) 100), 1);
        midi.addEvent (juce::MidiMessage::pitchWheel (channel, 12000), 2);
    }

    buffer.clear();
    shared.processor->processBlock (buffer, midi);
    shared.checkSavedStateReadsAgain();
    return 0;
}
