#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "OutputAssignment.h"

#include <array>
#include <atomic>

/** Where the seven logical outputs (main, tracks 1 to 4, delay, reverb) are
    heard among the host's output buses, and which host input each track
    records from.

    Thread contract: `attach` runs once on the message thread while the
    processor is built. `updateOutputAssignments` runs on whichever thread
    changes an output parameter (the audio thread during automation) and
    stores atomics only; every other query reads atomics and the bus layout
    and takes no lock. `routeLogicalOutput` and `copyRecordInput` run on the
    audio thread and allocate nothing. */
class OutputRouter
{
public:
    static constexpr int numLogicalOutputs = 7;
    static constexpr int numInputBuses = 4;

    explicit OutputRouter (juce::AudioProcessor& processor);

    /** Looks up the raw values of the routing parameters, once. */
    void attach (juce::AudioProcessorValueTreeState& parameters);

    OutputAssignment getOutputAssignment (int logicalOutput) const noexcept;
    juce::String getOutputAssignmentText (int logicalOutput) const;
    void updateOutputAssignments() noexcept;

    bool isOutputBusActive (int bus) const;
    bool isInputBusActive (int inputBusNumber) const;

    /** The host input bus (0 to 3) track 1 to 4 records from. */
    int getRecordInput (int track) const noexcept;
    /** 0 stereo, 1 left input on both sides, 2 right input on both sides. */
    int getRecordInputMode (int track) const noexcept;

    /** The channels of one host bus inside a process buffer (only those the
        buffer really holds: a host may hand fewer than the layout names). */
    juce::AudioBuffer<float> getBusView (juce::AudioBuffer<float>& buffer, bool isInput, int busIndex) const noexcept;

    /** Adds `source` (stereo) to the bus of `destination` that the logical
        output is assigned to, as its mode says. */
    void routeLogicalOutput (juce::AudioBuffer<float>& destination, int logicalOutput,
                             const juce::AudioBuffer<float>& source, int numSamples) const noexcept;

    /** Copies the track's record input from the host input into the first two
        channels of `destination`; leaves them alone when the input has no bus
        (the host does not give it) and returns false then. */
    bool copyRecordInput (int track, juce::AudioBuffer<float>& hostInput,
                          juce::AudioBuffer<float>& destination, int numSamples) const noexcept;

private:
    juce::AudioProcessor& processor;

    // One entry per logical output, written by updateOutputAssignments and
    // read by the block loop.
    std::array<std::atomic<int>, numLogicalOutputs> outputBuses{}, outputModes{};

    // Raw values looked up once by attach.
    std::array<std::atomic<float>*, numLogicalOutputs> outputBusValues{}, outputModeValues{};
    std::array<std::atomic<float>*, numInputBuses> recordInputValues{}, recordInputModeValues{};

    JUCE_DECLARE_NON_COPYABLE (OutputRouter)
};
