/*
 * Scopes on one thread form a stack through previous, so noteCreated hands each processor only to
 * that thread's innermost live scope, and to none when no scope is open.
 */
#include "CreatedProcessorScope.h"

namespace
{
    thread_local CreatedProcessorScope* innermostCreatedProcessorScope = nullptr;
}

CreatedProcessorScope::CreatedProcessorScope() noexcept
    : previous (innermostCreatedProcessorScope)
{
    innermostCreatedProcessorScope = this;
}

CreatedProcessorScope::~CreatedProcessorScope()
{
    innermostCreatedProcessorScope = previous;
}

void CreatedProcessorScope::noteCreated (juce::AudioProcessor* processor) noexcept
{
    if (innermostCreatedProcessorScope != nullptr)
        innermostCreatedProcessorScope->created = processor;
}
