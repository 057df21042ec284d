#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

/** The host parameters the processor reaches by pointer: the raw switches
    (return to zero, fast forward, rewind, go to locator 1 to 3, record enable
    for tracks 1 to 4), owned by the processor's parameter list and never
    stored, and the tree's auto-fader switches of tracks 1 to 4.

    Thread contract: filled once on the message thread while the processor is
    built; afterwards only read, on any thread.
*/
struct SwitchParameters
{
    /** Keeps raw if it is one of the raw switches above (by its identifier). */
    void take (juce::RangedAudioParameter* raw);

    /** Looks up the auto-fader switches in the tree. */
    void findAutoFaders (juce::AudioProcessorValueTreeState& tree);

    juce::RangedAudioParameter* returnToZero = nullptr;
    juce::RangedAudioParameter* fastForward = nullptr;
    juce::RangedAudioParameter* rewind = nullptr;
    std::array<juce::RangedAudioParameter*, 3> goToLocator{};
    std::array<juce::RangedAudioParameter*, 4> recordEnable{};
    std::array<juce::RangedAudioParameter*, 4> autoFader{};
};
