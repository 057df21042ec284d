// Output routing of the seven logical outputs to the host's output buses, and
// the recording-input queries.

#include "VornakiteAudioProcessor.h"

#include "ParameterIDs.h"
#include "ParameterSet.h"

namespace id = ParameterIDs;

juce::String VornakiteAudioProcessor::getLogicalOutputName (int logicalOutput)
{
    return ParameterSet::getLogicalOutputName (logicalOutput);
}

OutputAssignment VornakiteAudioProcessor::getOutputAssignment (int logicalOutput) const noexcept
{
    if (logicalOutput < 0 || logicalOutput > 6)
        return {};

    return {outputBuses[(size_t) logicalOutput].load (std::memory_order_relaxed),
            outputModes[(size_t) logicalOutput].load (std::memory_order_relaxed)};
}

juce::String VornakiteAudioProcessor::getOutputAssignmentText (int logicalOutput) const
{
    if (logicalOutput < 0 || logicalOutput > 6)
        return "None";

    const auto a = getOutputAssignment (logicalOutput);
    const auto prefix = "Output " + juce::String (a.bus + 1);

    switch (a.mode)
    {
        case 0:
            return "None";
        case 1:
            return prefix + " L/R";
        case 2:
            return prefix + " Left";
        case 3:
            return prefix + " Right";
        default:
            return {};
    }
}

juce::RangedAudioParameter* VornakiteAudioProcessor::getOutputBusParameter (int logicalOutput) const
{
    return juce::isPositiveAndBelow (logicalOutput, 7) ? parameters.getParameter (id::makeNumbered (id::outputBusPrefix, logicalOutput + 1)) : nullptr;
}

juce::RangedAudioParameter* VornakiteAudioProcessor::getOutputModeParameter (int logicalOutput) const
{
    return juce::isPositiveAndBelow (logicalOutput, 7) ? parameters.getParameter (id::makeNumbered (id::outputModePrefix, logicalOutput + 1)) : nullptr;
}

juce::RangedAudioParameter* VornakiteAudioProcessor::getRecordInputParameter (int track) const
{
    return parameters.getParameter (id::makeNumbered (id::recordInputPrefix, track));
}

juce::RangedAudioParameter* VornakiteAudioProcessor::getRecordInputModeParameter (int track) const
{
    return parameters.getParameter (id::makeNumbered (id::recordInputModePrefix, track));
}

bool VornakiteAudioProcessor::isOutputBusActive (int bus) const
{
    if (bus < 0 || bus >= 7 || bus >= getBusCount (false))
        return false;

    auto* b = getBus (false, bus);
    return b != nullptr && b->isEnabled() && b->getNumberOfChannels() == 2;
}

bool VornakiteAudioProcessor::isInputBusActive (int inputBusNumber) const
{
    const int index = inputBusNumber - 1;

    if (index < 0 || index >= 4 || index >= getBusCount (true))
        return false;

    auto* b = getBus (true, index);
    return b != nullptr && b->isEnabled() && b->getNumberOfChannels() == 2;
}

void VornakiteAudioProcessor::storeOutputAssignmentsAsDefaults()
{
    for (int i = 0; i < 7; ++i)
    {
        const auto a = getOutputAssignment (i);
        preferences->setOutputAssignment (i, a.bus + 1, a.mode);
    }
}

void VornakiteAudioProcessor::updateOutputAssignments() noexcept
{
    for (size_t i = 0; i < 7; ++i)
    {
        if (outputBusValues[i] == nullptr || outputModeValues[i] == nullptr)
        {
            outputBuses[i] = 0;
            outputModes[i] = 0;
            continue;
        }

        outputBuses[i] = juce::jlimit (0, 6, (int) outputBusValues[i]->load() - 1);
        outputModes[i] = juce::jlimit (0, 3, (int) outputModeValues[i]->load());
    }
}

int VornakiteAudioProcessor::getRecordInput (int track) const noexcept
{
    if (!juce::isPositiveAndBelow (track - 1, 4) || recordInputValues[(size_t) track - 1] == nullptr)
        return 0;

    return (int) recordInputValues[(size_t) track - 1]->load() - 1;
}

int VornakiteAudioProcessor::getRecordInputMode (int track) const noexcept
{
    if (!juce::isPositiveAndBelow (track - 1, 4) || recordInputModeValues[(size_t) track - 1] == nullptr)
        return 0;

    return juce::jlimit (0, 2, (int) recordInputModeValues[(size_t) track - 1]->load());
}

juce::AudioBuffer<float> VornakiteAudioProcessor::getBusView (juce::AudioBuffer<float>& buffer, bool isInput, int busIndex) const noexcept
{
    // Only the channels the buffer really holds: a host may hand fewer
    // channels than the layout names.
    auto* bus = getBus (isInput, busIndex);

    if (bus == nullptr || !bus->isEnabled())
        return {};

    const int first = getChannelIndexInProcessBlockBuffer (isInput, busIndex, 0);
    const int count = juce::jmin (bus->getNumberOfChannels(), buffer.getNumChannels() - first);

    if (count <= 0)
        return {};

    return {buffer.getArrayOfWritePointers() + first, count, buffer.getNumSamples()};
}

void VornakiteAudioProcessor::routeLogicalOutput (juce::AudioBuffer<float>& destination, int logicalOutput,
                                                  const juce::AudioBuffer<float>& source, int numSamples) noexcept
{
    if (logicalOutput < 0 || logicalOutput > 6)
        return;

    const auto a = getOutputAssignment (logicalOutput);

    if (a.mode == 0 || a.bus >= 7 || a.bus >= getBusCount (false))
        return;

    auto bus = getBusView (destination, false, a.bus);
    const int channels = bus.getNumChannels();

    if (channels == 0 || numSamples <= 0)
        return;

    const auto mixMono = [&] (int channel)
    {
        if (channel >= channels)
            return;

        const auto* left = source.getReadPointer (0);
        const auto* right = source.getReadPointer (source.getNumChannels() > 1 ? 1 : 0);
        auto* out = bus.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
            out[i] += (left[i] + right[i]) * 0.5f;
    };

    switch (a.mode)
    {
        case 1:
            if (channels >= 2 && !source.hasBeenCleared())
            {
                bus.addFrom (0, 0, source, 0, 0, numSamples);
                bus.addFrom (1, 0, source, 1, 0, numSamples);
            }
            break;
        case 2:
            mixMono (0);
            break;
        case 3:
            if (channels >= 2)
                mixMono (1);
            break;
        default:
            break;
    }
}
