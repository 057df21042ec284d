// The processor's parameters: creation, dispatch of changes to the engine and
// the lookups that other parts of the processor use.

#include "VornakiteAudioProcessor.h"

#include "ParameterIDs.h"
#include "ParameterSet.h"
#include "StateTreeSkeleton.h"

namespace id = ParameterIDs;

void VornakiteAudioProcessor::createParameters()
{
    auto entries = ParameterSet::createParameterList (ParameterSet::Defaults::fromPreferences (*preferences));

    for (auto& entry : entries)
    {
        switch (entry.attachment)
        {
            case ParameterSet::Attachment::tree:
                addTreeParameter (std::move (entry.parameter));
                break;
            case ParameterSet::Attachment::nonPatch:
                addNonPatchParameter (std::move (entry.parameter));
                break;
            case ParameterSet::Attachment::raw:
            {
                auto* raw = entry.parameter.release();
                switches.take (raw);
                addRawParameter (raw);
                break;
            }
        }
    }

    switches.findAutoFaders (parameters);

    parameters.state = StateTreeSkeleton::createRoot();

    // The parameter tree's timer runs on the message thread from the moment
    // the tree is made, and a host may build the processor on a thread of its
    // own meanwhile (JUCE's Linux VST3 wrapper does). A tick before the root
    // above was attached files every value into no tree at all: the entries
    // attaching it added would then have no value until each parameter next
    // moves, and a saved state would leave those parameters out. Every entry
    // gets its parameter's value here (none is written when the tick did not come).
    KeptParameterValues::write (parameters, nullptr);

    createTracksTree();
    StateTreeSkeleton::addArtworkNode (parameters.state);

    // Raw values the block loop reads every block, looked up once here.
    router.attach (parameters);
    effects.attach (parameters);

    parameters.state.addListener (this);
    keptParameterValues.attach();
    undoManager.clearUndoHistory();
}

void VornakiteAudioProcessor::addTreeParameter (std::unique_ptr<juce::RangedAudioParameter> parameter)
{
    if (auto* added = parameters.createAndAddParameter (std::move (parameter)))
        parameters.addParameterListener (added->getParameterID(), this);
}

void VornakiteAudioProcessor::addNonPatchParameter (std::unique_ptr<juce::RangedAudioParameter> parameter)
{
    nonPatchParameterIDs.insert (parameter->getParameterID());
    addTreeParameter (std::move (parameter));
}

void VornakiteAudioProcessor::addRawParameter (juce::RangedAudioParameter* parameter)
{
    addParameter (parameter);
    parameter->addListener (this);
}

juce::RangedAudioParameter* VornakiteAudioProcessor::findParameter (const juce::String& parameterID) const
{
    if (auto* p = parameters.getParameter (parameterID))
        return p;

    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (ranged->getParameterID() == parameterID)
                return ranged;

    return nullptr;
}

//==============================================================================
// Both callbacks run on whichever thread changed the parameter (a host's
// automation or audio thread, the message thread, the audio thread for a
// learned controller). They only store atomics: the engine setters they call
// do the same, and the effect and master targets below reach the smoothers
// at the start of the audio thread's next internal block.
void VornakiteAudioProcessor::parameterChanged (const juce::String& parameterID, float v)
{
    if (parameterID.startsWith (id::outputBusPrefix) || parameterID.startsWith (id::outputModePrefix))
    {
        updateOutputAssignments();
        return;
    }

    const auto sendLaw = [] (float x)
    { const float r = x / 0.7943282f; return r * r * r; };
    const auto levelLaw = [] (float x)
    { const float r = x / 0.707945f; return r * r; };
    const bool on = v > 0.5f;
    const auto track = [this] (const juce::String& pid) -> TapeTrack&
    {
        return *tracks[(size_t) juce::jlimit (1, 4, pid.getTrailingIntValue()) - 1];
    };

    if (parameterID == id::tapeSpeed)
    {
        const float s = v > 0.5f ? 1.0f : -1.0f;
        const float d = 2.0f * v - 1.0f;
        transport.setTapeSpeed ((double) (s * d * d + 1.0f));
    }
    else if (parameterID == id::tapeLag)
        transport.setTapeLag (v);
    else if (parameterID == id::synchroStart)
        transport.setAutoPlay (on);
    else if (parameterID.startsWith (id::locatorPositionPrefix))
        transport.getLocator (juce::jlimit (1, 3, parameterID.getTrailingIntValue()) - 1).setPosition (v);
    else if (parameterID.startsWith (id::levelPrefix))
        track (parameterID).setLevel (levelLaw (v));
    else if (parameterID.startsWith (id::panPrefix))
        track (parameterID).setPan (v);
    else if (parameterID.startsWith (id::drivePrefix))
        track (parameterID).setDrive (v);
    else if (parameterID.startsWith (id::lowEqPrefix))
        track (parameterID).setLowEq (v);
    else if (parameterID.startsWith (id::highEqPrefix))
        track (parameterID).setHighEq (v);
    else if (parameterID.startsWith (id::reverbAmountPrefix))
        track (parameterID).setReverbSend (sendLaw (v));
    else if (parameterID.startsWith (id::delayAmountPrefix))
        track (parameterID).setDelaySend (sendLaw (v));
    else if (parameterID.startsWith (id::mutePrefix))
        track (parameterID).setMute (on);
    else if (parameterID.startsWith (id::soloPrefix))
        track (parameterID).setSolo (on);
    else if (parameterID == id::reverbPredelay)
        effects.setReverbPredelay (v);
    else if (parameterID == id::reverbDecay)
        effects.setReverbDecay (v);
    else if (parameterID == id::reverbCutoff)
        effects.setReverbCutoff (v);
    else if (parameterID == id::reverbTilt)
        effects.setReverbTilt (v);
    else if (parameterID == id::reverbOn)
        effects.setReverbOn (on);
    else if (parameterID == id::reverbLevel)
        effects.setReverbReturnGain (sendLaw (v));
    else if (parameterID == id::delayTilt)
        effects.setDelayTilt (v);
    else if (parameterID == id::delayFeedback)
        effects.setDelayFeedback (v);
    else if (parameterID == id::delayOn)
        effects.setDelayOn (on);
    else if (parameterID == id::delayLevel)
        effects.setDelayReturnGain (sendLaw (v));
    else if (parameterID == id::masterLevel)
        effects.setMasterGain (levelLaw (v));
    else if (parameterID == id::reverse)
        transport.setReverse (on);
    else if (parameterID == id::wobble)
        transport.setWobble (v);
    else if (parameterID == id::wow)
        transport.setWowAmount (v);
    else if (parameterID == id::flutter)
        transport.setFlutterAmount (v);
    else if (parameterID == id::drift)
        transport.setDriftAmount (v);
    else if (parameterID == id::wowFrequency)
        transport.setWowFrequency (v);
    else if (parameterID == id::flutterFrequency)
        transport.setFlutterFrequency (v);
    else if (parameterID == id::noiseLevel)
        transport.setNoiseLevel (v);
    else if (parameterID == id::tapeLength)
        transport.setTapeLengthParameter (v);
    else if (parameterID == id::retrig)
        transport.setReturnToZeroOnKey (on);
    else if (parameterID == id::onBar)
        transport.getBarReturnToZeroTrigger().setEnabled (on);
    else if (parameterID == id::bars)
    {
        static constexpr int barsForIndex[] = {4, 2, 1};
        transport.getBarReturnToZeroTrigger().setBars (barsForIndex[juce::jlimit (0, 2, (int) v)]);
    }
    else if (parameterID == id::tapeType)
        transport.setChromeTape (v < 0.5f);
    else if (parameterID == id::dropouts)
        transport.setDropoutsAmount (v);
}

void VornakiteAudioProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    // Raw parameters are told apart by host index: no string work here.
    const bool on = newValue > 0.5f;
    const auto indexOf = [] (const juce::RangedAudioParameter* p)
    { return p != nullptr ? p->getParameterIndex() : -1; };

    // A switch restored from a saved state is remembered without a jump.
    const bool restoring = stateStore.isRestoringHostSwitches();
    const auto setLocatorState = [on, restoring] (Locator& locator)
    {
        if (restoring)
            locator.restoreParameterState (on);
        else
            locator.setParameterState (on);
    };

    if (parameterIndex == indexOf (switches.returnToZero))
        setLocatorState (transport.getReturnToZeroLocator());
    else if (parameterIndex == indexOf (switches.rewind))
        transport.setRewindParameter (on);
    else if (parameterIndex == indexOf (switches.fastForward))
        transport.setFastForwardParameter (on);
    else if (const int k = parameterIndex - indexOf (switches.goToLocator[0]); switches.goToLocator[0] != nullptr && k >= 0 && k < 3)
        setLocatorState (transport.getLocator (k));
    else if (const int r = parameterIndex - indexOf (switches.recordEnable[0]); switches.recordEnable[0] != nullptr && r >= 0 && r < 4)
        setTrackRecordEnabledFromParameter (r + 1, on);
}

void VornakiteAudioProcessor::setTrackRecordEnabledFromParameter (int track, bool on)
{
    tracks[(size_t) juce::jlimit (1, 4, track) - 1]->setRecordEnabled (on);
}

void VornakiteAudioProcessor::preferencesChanged (Preferences& p)
{
    transport.setMonitorTapeMode (p.isMonitoringInputWithTape() ? 1 : 0);
    transport.setMonitorSwitchingMode (p.isMonitorSwitchingAutomatic() ? 1 : 0);
}
