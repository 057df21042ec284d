// The processor's parameters: every parameter in host order, the parameter
// tree with the initial state tree, and the handles other parts keep.
//
// Thread contract: createParameters runs once, on the thread that constructs
// the processor.

#include "VornakiteAudioProcessor.h"

#include "ParameterIDs.h"
#include "ParameterSet.h"
#include "Preferences.h"
#include "StateTreeSkeleton.h"

void VornakiteAudioProcessor::createParameters()
{
    auto list = ParameterSet::createParameterList (ParameterSet::Defaults::fromPreferences (*getSharedPreferences()));

    const auto numberAfter = [] (const juce::String& id, const juce::String& prefix)
    {
        return id.startsWith (prefix) ? id.substring (prefix.length()).getIntValue() : 0;
    };

    for (auto& entry : list)
    {
        const auto id = entry.parameter->getParameterID();

        if (entry.attachment == ParameterSet::Attachment::raw)
        {
            auto* raw = entry.parameter.get();

            if (id == ParameterIDs::returnToZero)
                returnToZeroParameter = raw;
            else if (id == ParameterIDs::fastForward)
                fastForwardParameter = raw;
            else if (id == ParameterIDs::rewind)
                rewindParameter = raw;
            else if (const auto locator = numberAfter (id, ParameterIDs::locatorStatePrefix); locator >= 1 && locator <= 3)
                goToLocatorParameters[(size_t) locator - 1] = raw;
            else if (const auto track = numberAfter (id, ParameterIDs::recordEnablePrefix); track >= 1 && track <= 4)
                recordEnableParameters[(size_t) track - 1] = raw;

            addParameter (entry.parameter.release());
            continue;
        }

        if (entry.attachment == ParameterSet::Attachment::nonPatch)
            nonPatchParameterIDs.insert (id);

        if (const auto track = numberAfter (id, ParameterIDs::autoFaderPrefix); track >= 1 && track <= 4)
            autoFaderParameters[(size_t) track - 1] = entry.parameter.get();

        parameters.createAndAddParameter (std::move (entry.parameter));
    }

    // Installing the root as the tree's state gives every tree parameter its entry.
    parameters.state = StateTreeSkeleton::createRoot();
    createTracksTree();
    StateTreeSkeleton::addArtworkNode (parameters.state);

    parameters.state.addListener (this);
    undoManager.clearUndoHistory();
}
