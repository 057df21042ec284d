// The routing parameters the editor drives; the routing itself lives in
// OutputRouter.

#include "VornakiteAudioProcessor.h"

#include "ParameterIDs.h"
#include "ParameterSet.h"

namespace id = ParameterIDs;

juce::String VornakiteAudioProcessor::getLogicalOutputName (int logicalOutput)
{
    return ParameterSet::getLogicalOutputName (logicalOutput);
}

juce::RangedAudioParameter* VornakiteAudioProcessor::getOutputBusParameter (int logicalOutput) const
{
    // Only logical outputs 0 to 6 have a parameter, and the ID number is one higher than the
    // output, so output 0 looks up the ID numbered 1; any other index gives nullptr without a
    // lookup.
    return juce::isPositiveAndBelow (logicalOutput, 7) ? parameters.getParameter (id::makeNumbered (id::outputBusPrefix, logicalOutput + 1)) : nullptr;
}

juce::RangedAudioParameter* VornakiteAudioProcessor::getOutputModeParameter (int logicalOutput) const
{
    return juce::isPositiveAndBelow (logicalOutput, 7) ? parameters.getParameter (id::makeNumbered (id::outputModePrefix, logicalOutput + 1)) : nullptr;
}

juce::RangedAudioParameter* VornakiteAudioProcessor::getRecordInputParameter (int track) const
{
    // The track number goes into the ID unchanged and without a range check; a number with no such
    // parameter gets nullptr from the parameter lookup.
    return parameters.getParameter (id::makeNumbered (id::recordInputPrefix, track));
}

juce::RangedAudioParameter* VornakiteAudioProcessor::getRecordInputModeParameter (int track) const
{
    return parameters.getParameter (id::makeNumbered (id::recordInputModePrefix, track));
}

void VornakiteAudioProcessor::storeOutputAssignmentsAsDefaults()
{
    // These are the same seven logical outputs the bus and mode getters accept.
    for (int i = 0; i < 7; ++i)
    {
        const auto a = getOutputAssignment (i);
        // The bus is stored one higher than the assignment holds it, so a bus of 0 is saved as 1.
        preferences->setOutputAssignment (i, a.bus + 1, a.mode);
    }
}
