#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** Decides who may change one parameter and keeps the host's change gesture
    open while somebody does. A strong owner (priority 0, a user's fader)
    takes the parameter over from a weak one (priority 1, the automatic
    crossfade); the weak one finds out through isOwner. Acquiring again while
    holding counts up; each release counts down.

    Thread contract: message thread only; not locked.
*/
class ParameterInteractionController
{
public:
    enum Priority
    {
        strong = 0,
        weak = 1
    };

    explicit ParameterInteractionController (juce::AudioProcessorParameter& parameter);

    bool acquire (const void* owner, int priority);
    void release (const void* owner);
    bool isOwner (const void* owner) const noexcept { return owner != nullptr && owner == currentOwner; }
    juce::AudioProcessorParameter& getParameter() const noexcept { return parameter; }

private:
    juce::AudioProcessorParameter& parameter;
    const void* currentOwner = nullptr;
    int count = 0;
    std::optional<int> ownerPriority;

    JUCE_DECLARE_NON_COPYABLE (ParameterInteractionController)
};
