// The processor's side of its state: the host's state calls handed to the
// state store, the loaded clips handed to the tracks, the tape-length mode,
// the pack registry's notifications and the live tree's listener, which
// turns tree changes into notifications for the editor.
//
// Thread contract: the host's state calls run on any host thread (see
// ProcessorStateStore.h); everything else here runs on the message thread.

#include "VornakiteAudioProcessor.h"

#include "StateMigration.h"
#include "StateTreeSkeleton.h"
#include "common/Identifiers.h"
#include "engine/ClipState.h"

namespace
{
    constexpr int numTracks = 4;
} // namespace

//==============================================================================
ProcessorStateStore::Hooks VornakiteAudioProcessor::makeStateStoreHooks()
{
    return {[this]
            { triggerAsyncUpdate(); },
            [this]
            { notifyUIListeners (unsupportedStateNotification); },
            [this] (juce::UndoManager* undo)
            {
                clipEditor.applyLoadedClips (undo);
                tellTakesNotPlacedByLoad();
            },
            [this] (LoadKind loadKind)
            { endRecordingForLoad (loadKind); }};
}

void VornakiteAudioProcessor::endRecordingForLoad (LoadKind loadKind)
{
    // A load replaces; it never merges with work in flight. The recording
    // ends as at a stop (the tape runs on) before the load changes anything:
    // the takes end, none of them, nor one still on its way, is placed on
    // what is loaded (each keeps its file and is told), and none is left in
    // the ledger to become an undo step that would rewrite it. The takes of
    // that recording that landed before the load are told once it is in,
    // where it does not hold them.
    const auto wasRecording = isAnyTrackRecording();

    if (transport.isRecording())
        transport.disarmRecording();

    const juce::String why (loadKind == hostStateLoad ? "the host loaded another state while it recorded"
                                                      : "another patch was loaded while it recorded");

    for (auto& track : tracks)
        track->endTakesForLoad (why);

    takesEndedByLoad.clear();

    for (const auto& landed : recordingLedger.forgetAll())
    {
        RecordingLedger::Failure told;
        told.track = landed.track;
        told.notPlaced = true;
        told.when = TakeFailure::When::afterStop;
        told.reason = why;
        told.keptCapture = landed.file;
        told.besideRecordings = true;
        takesEndedByLoad.push_back (told);
    }

    // Nothing of that recording sets the tape's length: a tape held or
    // locked for it takes the loaded state's length and runs on.
    if (transport.isTapeLengthLocked() || transport.isHeldAfterLengthRecording())
    {
        const auto lengthBefore = transport.getTapeLength();
        transport.resetTapeLengthAfterRecording();
        tellIfTapeLengthChanged (lengthBefore);
    }

    if (wasRecording)
        uiListeners.call ([] (UIListener& l)
                          { l.trackRecordingStateChanged(); });
}

void VornakiteAudioProcessor::tellTakesNotPlacedByLoad()
{
    // A landed take the loaded state does not hold is told like a take the
    // load caught on its way: its file stays where it is, and the notice
    // says where. One the state holds (a save made after it landed) is placed.
    for (const auto& told : std::exchange (takesEndedByLoad, {}))
    {
        const auto loaded = ClipState::fromValueTree (getSampleTree (told.track)).location;

        if (loaded.scheme != SampleLocation::file || juce::File (loaded.path) != told.keptCapture)
            recordingFailed (getTrack (told.track), told);
    }
}

LoadResult VornakiteAudioProcessor::checkStateFormatVersion (const juce::XmlElement* xml, const juce::Identifier& rootType)
{
    return ProcessorStateStore::checkStateFormatVersion (xml, rootType);
}

const juce::String VornakiteAudioProcessor::getProgramName (int)
{
    return stateStore.getProgramName();
}

void VornakiteAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    stateStore.getStateInformation (destData);
}

void VornakiteAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    stateStore.setStateInformation (data, sizeInBytes);
}

bool VornakiteAudioProcessor::hasPendingState() const
{
    return stateStore.hasPendingState();
}

LoadResult VornakiteAudioProcessor::loadStateFromXml (const juce::XmlElement* xml, LoadKind loadKind, bool undoable,
                                                      const juce::String& locationBase, const juce::String& name)
{
    return stateStore.loadStateFromXml (xml, loadKind, undoable, locationBase, name);
}

//==============================================================================
void VornakiteAudioProcessor::createTracksTree()
{
    // The constructor then binds each track's ClipData to the whole tree.
    StateTreeSkeleton::addTracksTree (parameters.state);
}

juce::ValueTree VornakiteAudioProcessor::getSampleTree (int track) const
{
    return StateMigration::findSampleNode (parameters.state, track);
}

bool VornakiteAudioProcessor::isLinearTapeMode() const
{
    return (int) parameters.state.getProperty (IDs::tapeLengthMode, 0) == 1;
}

void VornakiteAudioProcessor::setTapeLengthMode (int mode, bool undoable)
{
    parameters.state.setProperty (IDs::tapeLengthMode, mode, undoable ? &undoManager : nullptr);
}

void VornakiteAudioProcessor::updateTransportTapeLengthMode()
{
    bool allEmpty = true;

    for (int track = 1; track <= numTracks; ++track)
        allEmpty = allEmpty && ClipState::fromValueTree (getSampleTree (track)).location.isEmpty();

    const auto linear = isLinearTapeMode();
    applyTapeLengthModeToTransport (linear, allEmpty && linear);
}

void VornakiteAudioProcessor::applyTapeLengthModeToTransport (bool linear, bool recordingDefinesTapeLength)
{
    transport.setLinearTapeMode (linear ? 1 : 0);
    transport.setRecordingDefinesTapeLength (recordingDefinesTapeLength ? 1 : 0);
}

//==============================================================================
void VornakiteAudioProcessor::packRegistryChanged()
{
    packsChangedFlag = true;
    triggerAsyncUpdate();
}

void VornakiteAudioProcessor::rescanPacks()
{
    // The scan reads the search folders as they are stored now.
    packRegistry->setUserSearchPath (preferences->getSearchPath());
    packRegistry->requestScan();
}

void VornakiteAudioProcessor::handleAsyncUpdate()
{
    // Runs again with the next trigger: a scan result, a prepare, a new pending state.
    if (!prepared.load() || !stateStore.isPackRegistrySettled())
        return;

    stateStore.applyPendingState();
    stateStore.loadDefaultPatchIfFresh();

    if (packsChangedFlag.exchange (false))
        uiListeners.call ([] (UIListener& l)
                          { l.packsChanged(); });
}

void VornakiteAudioProcessor::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    stateStore.treePropertyChanged (node, property);

    if (node.hasType (IDs::Artwork))
    {
        if (property == IDs::location)
            uiListeners.call ([] (UIListener& l)
                              { l.artworkChanged(); });
    }
    else if (node == parameters.state)
    {
        if (property == IDs::PatchLocationBase || property == IDs::PatchLocationPath || property == IDs::Name)
        {
            patchLoadingListeners.call ([] (PatchLoadingListener& l)
                                        { l.patchChanged(); });
        }
        else if (property == IDs::tapeLengthMode)
        {
            updateTransportTapeLengthMode();
            uiListeners.call ([] (UIListener& l)
                              { l.tapeLengthModeChanged(); });
        }
    }
    else if (node.hasType (IDs::Sample) && property == IDs::location)
    {
        clipEditor.locationChangedInTree (node);
        updateTransportTapeLengthMode();
    }
}

void VornakiteAudioProcessor::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    stateStore.treeChildAdded (parent, child);

    if (child.hasType (IDs::Artwork))
        uiListeners.call ([] (UIListener& l)
                          { l.artworkChanged(); });
}

void VornakiteAudioProcessor::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index)
{
    stateStore.treeChildRemoved (parent, child, index);
}

void VornakiteAudioProcessor::valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex)
{
    stateStore.treeChildOrderChanged (parent, oldIndex, newIndex);
}
