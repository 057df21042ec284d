#pragma once

#include "HostSwitches.h"
#include "LoadResult.h"
#include "PendingEditLog.h"
#include "StateMigration.h"
#include "StateSnapshot.h"
#include "common/PulseTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <optional>

class VornakiteAudioProcessor;

/** The processor's state as the host sees it: handing the state tree to the
    host and taking it back, format versions and the migration and merging
    passes a loaded document goes through, the pending state that waits for
    the message thread and the pack registry, a state of a newer format kept
    as it came, the host's program name, and the first-run default patch. The
    switches outside the parameter tree travel in the host's copy through
    HostSwitches.

    Thread contract: the live state tree belongs to the message thread. The
    host may call getStateInformation and setStateInformation on any thread;
    stateLock (re-entrant) serialises them with applyPendingState and guards
    the pending state. setStateInformation sets every host parameter to its
    restored value before it returns, on whatever thread it runs, since a host
    reads them straight after. The rest of a state set on another thread (or
    before the packs are known) waits as the pending state: the store asks its
    owner, through applyLater, to call applyPendingState on the message
    thread, so no host thread ever changes the live tree; it is applied with
    the parameters' current values, so applying it never reports a parameter
    change to the host. A host thread that asks for the state gets it from a
    private copy (StateSnapshot) with the current parameter values written
    in, so it never reads the live tree either. Nothing here waits for the
    message thread while holding stateLock. Lock order: stateLock, then
    unsupportedStateLock. The tree* calls, loadStateFromXml,
    applyPendingState and loadDefaultPatchIfFresh run on the message thread.
*/
class ProcessorStateStore
{
public:
    /** What the store needs from its owner beyond the processor's public operations. */
    struct Hooks
    {
        /** Any thread (a host's too): applyPendingState is wanted on the message thread. */
        std::function<void()> applyLater;
        /** Any thread: the unsupported state was set or cleared. */
        std::function<void()> unsupportedStateChanged;
        /** Message thread: the loaded tree's clips go to the tracks (with undo if given). */
        std::function<void (juce::UndoManager*)> applyLoadedClips;
        /** Message thread: a state or a patch is about to be loaded; the recording ends first. */
        std::function<void (StateMigration::LoadKind)> endRecordingForLoad;
    };

    ProcessorStateStore (VornakiteAudioProcessor& owner, Hooks hooks);
    ~ProcessorStateStore();

    /** Any thread: stops the timer that forgets the undo history after the
        default patch, waiting for its call running on another thread; the
        owner calls it first in its destructor, as that call reaches the
        owner's undo manager. */
    void stopMessageThreadCalls() { undoClearTimer.stopTimer(); }

    static LoadResult checkStateFormatVersion (const juce::XmlElement* xml, const juce::Identifier& rootType);

    /** The host's name for the one program while the patch has none. */
    static constexpr const char* untitledProgramName = "Untitled";

    //==============================================================================
    // Host state (any thread)
    void getStateInformation (juce::MemoryBlock& destData);
    void setStateInformation (const void* data, int sizeInBytes);
    juce::String getProgramName() const;
    bool hasPendingState() const;
    int getUnsupportedStateVersion() const noexcept { return unsupportedStateVersion.load(); }
    bool isStateUnsupported() const noexcept { return getUnsupportedStateVersion() > StateMigration::currentVersion; }

    /** True on the thread that is restoring the host switches: their restored values move no tape. */
    bool isRestoringHostSwitches() const noexcept { return hostSwitches.isRestoringOnThisThread(); }

    /** Counts as a state from the host or a patch: no default patch follows. */
    void markStateReceived() noexcept { stateReceived = true; }

    //==============================================================================
    // Message thread
    LoadResult loadStateFromXml (const juce::XmlElement* xml, StateMigration::LoadKind loadKind, bool undoable,
                                 const juce::String& locationBase, const juce::String& name);

    bool isPackRegistrySettled() const;
    void applyPendingState();

    /** After a host's state or the default patch nothing is left to undo,
        not even the parameter values the parameter tree has yet to file into
        the history from its timer. (A patch, a cassette and a new cassette
        are undo steps of their own.) */
    void forgetUndoHistory();
    void loadDefaultPatchIfFresh();

    /** The private copy for host threads is taken again now (it follows
        every change the store's tree listener hears at once). */
    void refreshSnapshot() { hostSnapshot.refreshNow(); }

    /** The live tree changed without the store's tree listener hearing of it. */
    void markChanged() { hostSnapshot.markChanged(); }

    /** Called by the owner's listener on the live tree, before it acts itself. */
    void treePropertyChanged (juce::ValueTree& node, const juce::Identifier& property);
    void treeChildAdded (juce::ValueTree& parent, juce::ValueTree& child);
    void treeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index);
    void treeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex);

private:
    void applyStateData (const void* data, int sizeInBytes);
    void serialiseState (juce::MemoryBlock& destData);
    juce::ValueTree copyStateForHost();
    void limitParameterValues (juce::ValueTree& tree) const;
    void restoreParameterValues (const juce::XmlElement& xml);
    void writeCurrentParameterValues (juce::ValueTree& tree) const;
    void setProgramName (const juce::String& name);
    void recordPendingEdit (const std::function<void()>& record);
    void setUnsupportedState (const void* data, int sizeInBytes, int version);
    void clearUnsupportedState();

    /** Stops itself and clears the undo history once it fires. A PulseTimer,
        so that stopping it on a host's thread waits for a running call. */
    struct UndoClearTimer : public PulseTimer
    {
        explicit UndoClearTimer (juce::UndoManager& um)
            : undo (um)
        {
        }
        ~UndoClearTimer() override { stopTimer(); }
        void timerCallback() override
        {
            stopTimer();
            undo.clearUndoHistory();
        }
        juce::UndoManager& undo;
    };

    VornakiteAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    Hooks hooks;

    std::atomic<bool> stateReceived{false};
    juce::CriticalSection stateLock;
    std::optional<juce::MemoryBlock> pendingState;
    std::atomic<juce::uint32> pendingGeneration{0};
    juce::uint32 pendingGenerationCounter = 0;
    bool applyingPendingState = false;
    bool keepCurrentParameterValues = false;
    PendingEditLog pendingEdits;
    StateSnapshot hostSnapshot;
    HostSwitches hostSwitches;
    UndoClearTimer undoClearTimer;
    juce::CriticalSection unsupportedStateLock;
    juce::MemoryBlock unsupportedStateData;
    std::atomic<int> unsupportedStateVersion{0};
    juce::SpinLock programNameLock;
    juce::String programName;

    JUCE_DECLARE_NON_COPYABLE (ProcessorStateStore)
};
