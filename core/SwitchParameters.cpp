/*
 * Sorts host parameters into named pointer slots. take matches each raw parameter's identifier
 * against the fixed switch identifiers and the numbered prefixes, and findAutoFaders fills the
 * four auto-fader slots from the tree.
 */
#include "SwitchParameters.h"

#include "ParameterIDs.h"

void SwitchParameters::take (juce::RangedAudioParameter* raw)
{
    const auto& pid = raw->getParameterID();

    // Numbered switches are clamped into their arrays: a locator identifier ending in 5 lands in
    // slot 2, and one ending in 0 lands in slot 0.
    if (pid == ParameterIDs::returnToZero)
        returnToZero = raw;
    else if (pid == ParameterIDs::fastForward)
        fastForward = raw;
    else if (pid == ParameterIDs::rewind)
        rewind = raw;
    else if (pid.startsWith (ParameterIDs::locatorStatePrefix))
        goToLocator[(size_t) juce::jlimit (0, 2, pid.getTrailingIntValue() - 1)] = raw;
    else if (pid.startsWith (ParameterIDs::recordEnablePrefix))
        recordEnable[(size_t) juce::jlimit (0, 3, pid.getTrailingIntValue() - 1)] = raw;
}

void SwitchParameters::findAutoFaders (juce::AudioProcessorValueTreeState& tree)
{
    for (int n = 1; n <= 4; ++n)
        autoFader[(size_t) n - 1] = tree.getParameter (ParameterIDs::makeNumbered (ParameterIDs::autoFaderPrefix, n));
}
