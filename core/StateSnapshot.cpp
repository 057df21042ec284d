#include "StateSnapshot.h"

StateSnapshot::StateSnapshot (std::function<juce::ValueTree()> makeCopyFunction)
    : makeCopy (std::move (makeCopyFunction))
{
}

StateSnapshot::~StateSnapshot()
{
    cancelPendingUpdate();
}

void StateSnapshot::markChanged()
{
    // Only the first change since the last renewal posts a message.
    if (!changed.exchange (true))
        triggerAsyncUpdate();
}

void StateSnapshot::refreshNow()
{
    cancelPendingUpdate();
    changed = false;
    auto fresh = makeCopy();

    const juce::ScopedLock sl (lock);
    copy = std::move (fresh);
}

juce::ValueTree StateSnapshot::get() const
{
    const juce::ScopedLock sl (lock);
    return copy.createCopy();
}

void StateSnapshot::handleAsyncUpdate()
{
    refreshNow();
}
