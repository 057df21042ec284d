#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** A transport command that a MIDI controller can be learned for: return to
    zero, go to locator 1 to 3, set locator 1 to 3. Its identifier is stored in
    the MIDI mappings like a parameter identifier.

    Thread contract: built once on the message thread while the processor is
    constructed; afterwards only read. The handler is called on the audio
    thread with the controller value, already limited to 0..1, and must
    neither allocate nor block.
*/
struct MidiLearnCommandTarget
{
    juce::String displayName;
    std::function<void (float)> handler;
};
