#pragma once

#include "MidiLearnCommandTarget.h"
#include "common/PulseTimer.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <map>

class VornakiteAudioProcessor;

/** The transport commands a MIDI controller can be learned for besides the
    parameters: return to zero, go to locator 1 to 3 (pressed like held
    buttons) and set locator 1 to 3 (one set per rise above the middle).

    Thread contract: setup() fills the command map once on the message thread
    while the processor is constructed; afterwards the map is only read,
    without a lock. handle() runs on the audio thread (inside the block loop):
    it looks up, sets atomics and presses locators, and neither allocates nor
    blocks. A "Set Locator" command only raises a request bit there; a
    message-thread timer picks the bits up and makes the undoable parameter
    change. The last Set-Locator states belong to the audio thread.
    Everything else runs on the message thread. stop() and destruction on
    any thread: once stop() returns, the timer's callback (which sets the
    processor's parameters and opens undo steps) is not running on another
    thread and is not called again; the processor calls it first in its
    destructor, before any of its listeners or members go.
*/
class MidiLearnCommands : private PulseTimer
{
public:
    explicit MidiLearnCommands (VornakiteAudioProcessor& owner);
    ~MidiLearnCommands() override;

    /** Builds the commands from the processor's raw parameters and starts the timer. */
    void setup();

    /** Stops the timer for good, waiting for its callback running on another thread. */
    void stop() { stopTimer(); }

    bool contains (const juce::String& identifier) const;

    /** Audio thread: runs the command with the value (already limited to 0..1); false if there is none. */
    bool handle (const juce::String& identifier, float value) const;

    /** The overlay's name for the command, empty if there is none. */
    juce::String getDisplayName (const juce::String& identifier) const;

    /** Message thread: sets locator `index` (0 to 2) to the tape position, one
        undo step "Set Locator " + (index + 1). */
    void setLocatorToCurrentPosition (int index);

private:
    void handleLocatorSetMidiValue (size_t index, float value) noexcept;
    void timerCallback() override;

    VornakiteAudioProcessor& processor;
    std::map<juce::String, MidiLearnCommandTarget> targets;
    std::array<bool, 3> lastLocatorSetMidiState{};
    std::atomic<unsigned int> requestedLocatorSets{0};

    JUCE_DECLARE_NON_COPYABLE (MidiLearnCommands)
};
