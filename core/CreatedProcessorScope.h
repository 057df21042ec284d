#pragma once

namespace juce
{
    class AudioProcessor;
}

/** Keeps the instrument processor createPluginFilter makes on a thread while
    the scope is alive there.

    A format's entry point that lets the framework's wrapper make the
    processor (the LV2 entry point, plugin/LV2Descriptor.cpp) opens one around
    the wrapper's call to learn which processor the new instance plays, which
    the wrapper never says. Without a scope createPluginFilter notes nothing.

    Thread contract: a scope lives on one thread and hears only that thread's
    createPluginFilter calls; an inner scope hides the outer one until it goes.
*/
class CreatedProcessorScope
{
public:
    CreatedProcessorScope() noexcept;
    ~CreatedProcessorScope();

    CreatedProcessorScope (const CreatedProcessorScope&) = delete;
    CreatedProcessorScope& operator= (const CreatedProcessorScope&) = delete;

    /** The last processor made on this thread while the scope was alive; null when none. */
    juce::AudioProcessor* getCreated() const noexcept { return created; }

    /** Called by createPluginFilter with the processor it made. */
    static void noteCreated (juce::AudioProcessor* processor) noexcept;

private:
    CreatedProcessorScope* previous;
    juce::AudioProcessor* created = nullptr;
};
