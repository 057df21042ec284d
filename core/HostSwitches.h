#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class VornakiteAudioProcessor;

/** The switches outside the parameter tree (the transport triggers, the
    locator jumps, record arming) in the host's copy of the state.

    They belong to this instance, not to its sound: no patch carries them.
    The host's copy of the state does, as a "HostSwitches" node naming those
    that are on, so that a host reads back what it saved; a state without the
    node restores them all off. A restored trigger or locator jump is only
    remembered as on (isRestoringOnThisThread tells the parameter callbacks):
    the tape moves when the host next starts with it on, not now.

    Thread contract: writeTo and restoreFrom run on whichever thread handles
    the host's state call (under the state store's lock); restoreFrom sets the
    parameters there. isRestoringOnThisThread is safe on any thread.
*/
class HostSwitches
{
public:
    explicit HostSwitches (VornakiteAudioProcessor& owner);

    /** Appends the node naming the switches that are on (none if all are off). */
    void writeTo (juce::ValueTree& state) const;

    /** Sets every switch as the state's node names it. */
    void restoreFrom (const juce::ValueTree& state);

    /** True on the thread that is inside restoreFrom. */
    bool isRestoringOnThisThread() const noexcept { return restoreThread.load() == juce::Thread::getCurrentThreadId(); }

private:
    std::array<juce::RangedAudioParameter*, 10> getSwitches() const noexcept;

    VornakiteAudioProcessor& processor;
    std::atomic<juce::Thread::ThreadID> restoreThread{nullptr};

    JUCE_DECLARE_NON_COPYABLE (HostSwitches)
};
