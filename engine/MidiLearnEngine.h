#pragma once

#include "MidiLearnEngineHost.h"
#include "MidiMapping.h"
#include "MidiMappingStore.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

/** MIDI learn: the learn mode, the current learn target, the capture of the
    next controller for that target, and the dispatch of learned controllers.

    States: learn mode off; learn mode on without a target (controllers still
    dispatch); a target set (the next controller is captured and consumed,
    not dispatched; a later one replaces the capture); captured (waiting for
    the overlay to assign, replace or cancel). Switching learn mode off clears
    target and capture.

    Dispatch reads a 16 x 128 table of parameter slots (channel, controller
    number) that is rebuilt on the message thread whenever the stored
    mappings change by any road (learning, clearing, undo and redo, a
    replaced "MidiMappings" node, a new state tree) and swapped in whole.
    When two mappings share a controller, the later one in the store wins.

    Thread contract: `handleMidiMessage` runs on the audio thread and takes no
    lock and allocates nothing; it reads the table through an atomic pointer
    and announces itself with an atomic reader count, which the message thread
    waits on briefly after a swap before it reuses the old table. The capture
    is handed to the message thread through one atomic word tagged with the
    generation of the target it belongs to. Everything else runs on the
    message thread; a rebuild caused by a state tree changed on another
    thread is serialised by a lock that the audio thread never takes.
*/
class MidiLearnEngine : private MidiMappingStore::Listener
{
public:
    /** The MIDI-learn overlay and banner. Calls arrive on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void learnModeChanged (bool active) = 0;
        virtual void learnTargetChanged (const juce::String& parameterID) = 0;
        virtual void learnTargetCleared() = 0;
        virtual void mappingLearned (const MidiMapping& mapping) = 0;
        /** Not called by the engine; implementers re-read all mappings. */
        virtual void mappingsChanged() = 0;
    };

    using UndoMode = MidiMappingStore::UndoMode;

    /** Learn mode off, no target, the table built from the store. The engine
        follows the store's changes until it is destroyed; the store must
        outlive it. */
    MidiLearnEngine (MidiLearnEngineHost& host, MidiMappingStore& store);
    ~MidiLearnEngine() override;

    //==============================================================================
    void setLearnModeActive (bool active);
    bool isLearnModeActive() const noexcept { return learnMode.load(); }

    /** Makes `parameterID` the learn target when the host allows it (switching
        learn mode on first in any case). */
    void setLearnTarget (const juce::String& parameterID);

    /** Clears target and capture; tells the listeners only when a target was set. */
    void clearLearnTarget();

    /** Clears target and capture and always tells the listeners. */
    void cancelLearnTarget();

    const juce::String& getLearnTarget() const noexcept { return learnTarget; }
    bool hasLearnTarget() const noexcept { return learnTarget.isNotEmpty(); }

    bool hasCapturedMapping() const noexcept;
    std::optional<MidiMapping> getCapturedMapping() const;

    /** The captured controller's last value (value / 127); 0 without a
        capture, so 0 after any change of the learn state. */
    float getCapturedValue() const noexcept;

    /** With a captured source: the store's first mapping of that source, when
        it drives another identifier than the capture. */
    std::optional<MidiMapping> getConflictingMapping() const;

    std::optional<MidiMapping> getMappingForParameter (const juce::String& parameterID) const;

    /** Stores the capture (an existing binding of the same source stays). */
    void assignCapturedMapping (UndoMode undoMode);

    /** Removes the conflicting mapping (its own transaction), then assigns. */
    void assignCapturedMappingReplacingConflict (UndoMode undoMode);

    void clearMapping (const juce::String& parameterID, UndoMode undoMode);

    /** Rebuilds the dispatch table from the store. */
    void rebuildMappingTable();

    //==============================================================================
    /** Audio thread. Returns true when the message is consumed: a controller
        captured for the learn target, or a learned controller whose value
        (controller value / 127) went to the host. */
    bool handleMidiMessage (const juce::MidiMessage& message) noexcept;

    //==============================================================================
    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

private:
    static constexpr int numChannels = 16;
    static constexpr int numControllers = 128;

    struct LookupTable
    {
        std::array<std::uint16_t, numChannels * numControllers> slots{}; // 0 = none, else index + 1
        std::vector<juce::String> parameterIDs;
    };

    void rebuildLookup();
    void storedMappingsChanged() override { rebuildLookup(); }
    void setTarget (const juce::String& parameterID);

    MidiLearnEngineHost& host;
    MidiMappingStore& store;

    std::atomic<bool> learnMode{false};
    juce::String learnTarget;
    std::uint32_t lastGeneration = 0;
    std::atomic<std::uint32_t> targetGeneration{0}; // 0 = no target
    std::atomic<std::uint64_t> capture{0};          // generation << 32 | value | valid | channel | number

    std::array<LookupTable, 2> tables;
    std::atomic<LookupTable*> activeTable{&tables[0]};
    std::atomic<int> audioReaders{0};
    juce::CriticalSection rebuildLock;

    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearnEngine)
};
