#pragma once

#include "OutputAssignment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

class Preferences;

/*  The plug-in's fixed list of 107 host parameters, in host order.

    createParameterList() makes every parameter with its identifier, name,
    range, default, version hint, automation flag and text functions, and says
    how the processor attaches it:

    - Attachment::tree: hand it to the parameter tree (createAndAddParameter,
      then addParameterListener); stored in the plug-in state and in patches;
    - Attachment::nonPatch: the same, and remember its identifier: the routing
      and recording-input parameters are left out of patch documents;
    - Attachment::raw: keep a pointer, add it to the processor only
      (AudioProcessor::addParameter, then parameter->addListener); never stored.

    The entries must be attached one by one in list order: the host index of a
    parameter is its position in the processor's parameter list, and raw
    parameters sit between tree parameters (so a juce ParameterLayout, which
    would add all tree parameters first, cannot be used).

    Thread contract: call on the thread that constructs the processor. Reading
    Defaults::fromPreferences touches the preferences once.
*/
namespace ParameterSet
{
    enum class Attachment
    {
        tree,
        nonPatch,
        raw
    };

    struct Entry
    {
        std::unique_ptr<juce::AudioProcessorValueTreeState::Parameter> parameter;
        Attachment attachment = Attachment::tree;
    };

    /** Defaults that come from the preferences, fixed when a processor is made. */
    struct Defaults
    {
        std::array<int, 4> recordInputs{1, 2, 3, 4};     // host input bus 1..4 of tracks 1..4
        std::array<int, 4> recordInputModes{0, 0, 0, 0}; // 0 stereo, 1 mono left, 2 mono right
        std::array<OutputAssignment, 7> outputAssignments{{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}};

        static Defaults fromPreferences (const Preferences& preferences);
    };

    inline constexpr int numParameters = 107;
    inline constexpr int numTracks = 4;
    inline constexpr int numLocators = 3;
    inline constexpr int numLogicalOutputs = 7;

    /** Every parameter in host order (see the class comment for how to attach them). */
    std::vector<Entry> createParameterList (const Defaults& defaults);

    /** The unit a parameter's plain value (its value in its own range) is in,
        for a format that describes it (LV2's units:unit). None where only the
        value's text is in a unit: the levels, sends and percentages run from
        0 to 1 (or -1 to 1) and their texts map them to decibels or percent. */
    enum class PlainUnit
    {
        none,
        seconds,
        hertz,
        decibels
    };

    PlainUnit getPlainUnit (const juce::String& parameterID);

    /** "Main Output", "Track 1" to "Track 4", "Delay", "Reverb"; empty for any other value. */
    juce::String getLogicalOutputName (int logicalOutput);
} // namespace ParameterSet
