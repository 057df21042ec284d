/*
 * Maps the plug-in's logical outputs and recording tracks onto host buses, reading the routing
 * parameters through their raw atomic values. attach looks those values up once and takes a first
 * snapshot; updateOutputAssignments turns bus and mode parameters into clamped integers held in
 * atomics, which getOutputAssignment, its text and routeLogicalOutput read. During a block
 * routeLogicalOutput adds a source into its assigned output bus and copyRecordInput fills a
 * track's pair from its chosen input bus, both through getBusView, which views a bus's channels
 * inside the host buffer without copying.
 */
#include "OutputRouter.h"

#include "ParameterIDs.h"

namespace id = ParameterIDs;

OutputRouter::OutputRouter (juce::AudioProcessor& p)
    : processor (p)
{
}

void OutputRouter::attach (juce::AudioProcessorValueTreeState& parameters)
{
    for (int i = 0; i < numLogicalOutputs; ++i)
    {
        // Parameter numbers start at 1; a parameter that is not found leaves a null pointer, which
        // later calls treat as unassigned or as no input.
        outputBusValues[(size_t) i] = parameters.getRawParameterValue (id::makeNumbered (id::outputBusPrefix, i + 1));
        outputModeValues[(size_t) i] = parameters.getRawParameterValue (id::makeNumbered (id::outputModePrefix, i + 1));
    }

    for (int t = 0; t < numInputBuses; ++t)
    {
        recordInputValues[(size_t) t] = parameters.getRawParameterValue (id::makeNumbered (id::recordInputPrefix, t + 1));
        recordInputModeValues[(size_t) t] = parameters.getRawParameterValue (id::makeNumbered (id::recordInputModePrefix, t + 1));
    }

    // The first snapshot makes the assignments match the parameters as soon as they are attached.
    updateOutputAssignments();
}

OutputAssignment OutputRouter::getOutputAssignment (int logicalOutput) const noexcept
{
    if (!juce::isPositiveAndBelow (logicalOutput, numLogicalOutputs))
        return {};

    return {outputBuses[(size_t) logicalOutput].load (std::memory_order_relaxed),
            outputModes[(size_t) logicalOutput].load (std::memory_order_relaxed)};
}

juce::String OutputRouter::getOutputAssignmentText (int logicalOutput) const
{
    if (!juce::isPositiveAndBelow (logicalOutput, numLogicalOutputs))
        return "None";

    const auto a = getOutputAssignment (logicalOutput);
    // Bus numbers shown to the user start at 1, so bus 0 reads "Output 1".
    const auto prefix = "Output " + juce::String (a.bus + 1);

    switch (a.mode)
    {
        case OutputAssignment::none:
            return "None";
        case OutputAssignment::stereo:
            return prefix + " L/R";
        case OutputAssignment::monoLeft:
            return prefix + " Left";
        case OutputAssignment::monoRight:
            return prefix + " Right";
        default:
            return {};
    }
}

void OutputRouter::updateOutputAssignments() noexcept
{
    for (size_t i = 0; i < numLogicalOutputs; ++i)
    {
        // A missing parameter silences that output rather than keeping an earlier assignment.
        if (outputBusValues[i] == nullptr || outputModeValues[i] == nullptr)
        {
            outputBuses[i] = 0;
            outputModes[i] = OutputAssignment::none;
            continue;
        }

        // The bus parameter counts from 1, so it is shifted to a 0-based index and clamped: a
        // value of 3 gives bus 2, and 0 gives -1, which is pinned to bus 0.
        outputBuses[i] = juce::jlimit (0, numLogicalOutputs - 1, (int) outputBusValues[i]->load() - 1);
        // The mode is truncated and pinned to none through monoRight; 2.7 becomes mono left.
        outputModes[i] = juce::jlimit ((int) OutputAssignment::none, (int) OutputAssignment::monoRight, (int) outputModeValues[i]->load());
    }
}

bool OutputRouter::isOutputBusActive (int bus) const
{
    // An output bus counts as active only when it exists, is enabled and carries exactly two
    // channels.
    if (bus < 0 || bus >= numLogicalOutputs || bus >= processor.getBusCount (false))
        return false;

    auto* b = processor.getBus (false, bus);
    return b != nullptr && b->isEnabled() && b->getNumberOfChannels() == 2;
}

bool OutputRouter::isInputBusActive (int inputBusNumber) const
{
    // Input buses are numbered from 1 here, unlike isOutputBusActive, which takes a 0-based index.
    const int index = inputBusNumber - 1;

    if (index < 0 || index >= numInputBuses || index >= processor.getBusCount (true))
        return false;

    auto* b = processor.getBus (true, index);
    return b != nullptr && b->isEnabled() && b->getNumberOfChannels() == 2;
}

int OutputRouter::getRecordInput (int track) const noexcept
{
    // Tracks run from 1; a track out of range or without a parameter yields 0.
    if (!juce::isPositiveAndBelow (track - 1, numInputBuses) || recordInputValues[(size_t) track - 1] == nullptr)
        return 0;

    // The stored choice counts from 1: a value of 2 gives bus 1, and 0 gives -1, which
    // copyRecordInput rejects as no input.
    return (int) recordInputValues[(size_t) track - 1]->load() - 1;
}

int OutputRouter::getRecordInputMode (int track) const noexcept
{
    if (!juce::isPositiveAndBelow (track - 1, numInputBuses) || recordInputModeValues[(size_t) track - 1] == nullptr)
        return 0;

    // Clamped to 0..2; copyRecordInput reads 1 as the left input alone and 2 as the right input
    // alone.
    return juce::jlimit (0, 2, (int) recordInputModeValues[(size_t) track - 1]->load());
}

juce::AudioBuffer<float> OutputRouter::getBusView (juce::AudioBuffer<float>& buffer, bool isInput, int busIndex) const noexcept
{
    auto* bus = processor.getBus (isInput, busIndex);

    if (bus == nullptr || !bus->isEnabled())
        return {};

    // The view starts at the bus's first channel in the process buffer and shares its memory, so
    // writes land in the host's buffer.
    const int first = processor.getChannelIndexInProcessBlockBuffer (isInput, busIndex, 0);
    // The count is cut to the channels the buffer has: a stereo bus starting at channel 6 of a
    // 7-channel buffer gives a one-channel view.
    const int count = juce::jmin (bus->getNumberOfChannels(), buffer.getNumChannels() - first);

    if (count <= 0)
        return {};

    return {buffer.getArrayOfWritePointers() + first, count, buffer.getNumSamples()};
}

void OutputRouter::routeLogicalOutput (juce::AudioBuffer<float>& destination, int logicalOutput,
                                       const juce::AudioBuffer<float>& source, int numSamples) const noexcept
{
    if (!juce::isPositiveAndBelow (logicalOutput, numLogicalOutputs))
        return;

    const auto a = getOutputAssignment (logicalOutput);

    // The host may expose fewer output buses than logical outputs; an assignment past them is
    // skipped.
    if (a.mode == OutputAssignment::none || a.bus >= numLogicalOutputs || a.bus >= processor.getBusCount (false))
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
        // A one-channel source is read as both sides.
        const auto* right = source.getReadPointer (source.getNumChannels() > 1 ? 1 : 0);
        auto* out = bus.getWritePointer (channel);

        // Mono modes add, not replace, the average of both sides: samples 0.4 and 0.2 add 0.3.
        for (int i = 0; i < numSamples; ++i)
            out[i] += (left[i] + right[i]) * 0.5f;
    };

    switch (a.mode)
    {
        case OutputAssignment::stereo:
            // Stereo adds both channels and skips a source flagged as cleared, which holds only
            // silence.
            if (channels >= 2 && !source.hasBeenCleared())
            {
                bus.addFrom (0, 0, source, 0, 0, numSamples);
                bus.addFrom (1, 0, source, 1, 0, numSamples);
            }
            break;
        case OutputAssignment::monoLeft:
            mixMono (0);
            break;
        case OutputAssignment::monoRight:
            // On a one-channel view there is no right side, so nothing is added.
            if (channels >= 2)
                mixMono (1);
            break;
        default:
            break;
    }
}

bool OutputRouter::copyRecordInput (int track, juce::AudioBuffer<float>& hostInput,
                                    juce::AudioBuffer<float>& destination, int n) const noexcept
{
    const int bus = getRecordInput (track);

    if (bus < 0 || bus >= numInputBuses || bus >= processor.getBusCount (true))
        return false;

    auto input = getBusView (hostInput, true, bus);

    // Only a stereo input is used; otherwise the destination is left untouched and false tells the
    // caller.
    if (input.getNumChannels() < 2)
        return false;

    // The left or right input alone feeds both sides, or the pair as it is.
    const int mode = getRecordInputMode (track);
    // Mode 0 copies channels 0 and 1 as they are; mode 1 copies channel 0 to both sides; mode 2
    // copies channel 1 to both sides.
    const int leftSource = mode == 2 ? 1 : 0;
    const int rightSource = mode == 1 ? 0 : 1;
    // copyFrom overwrites the destination rather than mixing; n must not exceed the sample count
    // of either buffer.
    destination.copyFrom (0, 0, input, leftSource, 0, n);
    destination.copyFrom (1, 0, input, rightSource, 0, n);
    return true;
}
