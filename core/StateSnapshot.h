#pragma once

#include "engine/MessagePosts.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

/*  A private copy of the live state tree for readers on other threads.

    The live tree belongs to the message thread; a host may ask for the state
    on any thread. The owner calls markChanged() whenever the live tree
    changes; the copy is then renewed on the message thread (asynchronously,
    or at once with refreshNow()). get() hands out a deep copy of the latest
    copy, which the caller may change freely.

    Thread contract: markChanged() and get() are safe on any thread (get()
    takes a short lock, never waits for the message thread). refreshNow() and
    the asynchronous renewal run on the message thread; makeCopy is called
    there only.
*/
class StateSnapshot : private CountedAsyncUpdater
{
public:
    explicit StateSnapshot (std::function<juce::ValueTree()> makeCopy);
    ~StateSnapshot() override;

    void markChanged();
    void refreshNow();
    juce::ValueTree get() const;

private:
    void handleAsyncUpdate() override;

    std::function<juce::ValueTree()> makeCopy;
    mutable juce::CriticalSection lock;
    juce::ValueTree copy;
    std::atomic<bool> changed{true};

    JUCE_DECLARE_NON_COPYABLE (StateSnapshot)
};
