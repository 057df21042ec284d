// The plug-in state: the state tree, handing it to the host and taking it
// back, format versions, migration and merging, the pending state that waits
// for the pack registry, and the first-run default patch.
//
// Thread contract: the live state tree belongs to the message thread. The
// host may call getStateInformation and setStateInformation on any thread;
// stateLock (re-entrant) serialises them with the asynchronous update and
// guards the pending state. setStateInformation sets every host parameter to
// its restored value before it returns, on whatever thread it runs, since a
// host reads them straight after. The rest of a state set on another thread
// (or before the packs are known) waits as the pending state and is applied
// on the message thread, so no host thread ever changes the live tree; it is
// applied with the parameters' current values, so applying it never reports
// a parameter change to the host. A host thread
// that asks for the state gets it from a private copy (StateSnapshot) with the
// current parameter values written in, so it never reads the live tree
// either. Nothing here waits for the message thread while holding stateLock.
// Lock order: stateLock, then unsupportedStateLock.

#include "VornakiteAudioProcessor.h"

#include "StateDocument.h"
#include "StateMigration.h"
#include "StateTreeMerge.h"
#include "StateTreeSkeleton.h"
#include "common/Identifiers.h"
#include "common/SharedConstants.h"
#include "engine/ClipState.h"

namespace
{
    // True on the thread that owns the live tree.
    bool isOnTreeThread()
    {
        auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        return messageManager == nullptr || messageManager->isThisTheMessageThread();
    }

    constexpr int numTracks = 4;

    // The host's name for the one program while the patch has none.
    constexpr const char* untitledProgramName = "Untitled";
} // namespace

//==============================================================================
LoadResult VornakiteAudioProcessor::checkStateFormatVersion (const juce::XmlElement* xml, const juce::Identifier& rootType)
{
    // Compared exactly: a root tag that differs only in letter case is not a state.
    if (xml == nullptr || xml->getTagName() != rootType.toString())
        return {LoadResult::invalid, 1};

    if (!xml->hasAttribute (IDs::stateFormatVersion.toString()))
        return {LoadResult::loaded, 1};

    // The leading integer of the text; text that does not begin with one gives 0.
    const auto version = xml->getStringAttribute (IDs::stateFormatVersion.toString()).getIntValue();

    if (version <= 0)
        return {LoadResult::invalid, 1};

    if (version <= StateMigration::currentVersion)
        return {LoadResult::loaded, version};

    return {LoadResult::newerFormat, version};
}

//==============================================================================
const juce::String VornakiteAudioProcessor::getProgramName (int)
{
    // The host's program name is the current patch's name; a program always has one.
    const juce::SpinLock::ScopedLockType sl (programNameLock);
    return programName.isNotEmpty() ? programName : juce::String (untitledProgramName);
}

void VornakiteAudioProcessor::updateProgramName()
{
    setProgramName (parameters.state[IDs::Name].toString());
}

void VornakiteAudioProcessor::setProgramName (const juce::String& name)
{
    const juce::SpinLock::ScopedLockType sl (programNameLock);
    programName = name;
}

//==============================================================================
void VornakiteAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock sl (stateLock);

    // A state that waits to be applied goes back unchanged, so a save in the
    // meantime loses nothing.
    if (pendingState.has_value())
    {
        destData = *pendingState;
        return;
    }

    {
        const juce::ScopedLock ul (unsupportedStateLock);

        if (unsupportedStateVersion.load() > StateMigration::currentVersion)
        {
            destData = unsupportedStateData;
            return;
        }
    }

    serialiseState (destData);
}

void VornakiteAudioProcessor::serialiseState (juce::MemoryBlock& destData)
{
    destData.reset();

    auto tree = copyStateForHost();
    writeHostSwitches (tree);

    if (const auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

std::array<juce::RangedAudioParameter*, 10> VornakiteAudioProcessor::getHostSwitches() const noexcept
{
    return {returnToZeroParameter, fastForwardParameter, rewindParameter,
            goToLocatorParameters[0], goToLocatorParameters[1], goToLocatorParameters[2],
            recordEnableParameters[0], recordEnableParameters[1], recordEnableParameters[2], recordEnableParameters[3]};
}

void VornakiteAudioProcessor::writeHostSwitches (juce::ValueTree& tree) const
{
    // The switches outside the parameter tree belong to this instance, not to
    // its sound: no patch carries them. The host's copy of the state does,
    // so that a host reads back what it saved; only those that are on are
    // written, and a state without them restores them all off.
    juce::ValueTree switches (IDs::HostSwitches);

    for (const auto* p : getHostSwitches())
        if (p != nullptr && p->getValue() > 0.5f)
            switches.setProperty (p->getParameterID(), 1, nullptr);

    if (switches.getNumProperties() > 0)
        tree.appendChild (switches, nullptr);
}

void VornakiteAudioProcessor::restoreHostSwitches (const juce::ValueTree& tree)
{
    const auto switches = tree.getChildWithName (IDs::HostSwitches);
    const auto restore = [&switches] (juce::RangedAudioParameter* p)
    {
        if (p == nullptr)
            return;

        const auto value = (bool) switches.getProperty (p->getParameterID(), false) ? 1.0f : 0.0f;

        if (p->getValue() != value)
            p->setValueNotifyingHost (value);
    };

    // A restored transport trigger or locator jump is only remembered as on:
    // the tape moves when the host next starts with it on, not now.
    hostSwitchRestoreThread.store (juce::Thread::getCurrentThreadId());

    for (auto* p : getHostSwitches())
        restore (p);
    hostSwitchRestoreThread.store (nullptr);
}

juce::ValueTree VornakiteAudioProcessor::copyStateForHost()
{
    // On the message thread: the live tree, with every parameter change
    // written into it first.
    if (isOnTreeThread())
        return parameters.copyState();

    // Elsewhere: the private copy, with the current parameter values.
    auto copy = hostSnapshot.get();

    for (auto child : copy)
    {
        if (!child.hasType (IDs::PARAM))
            continue;

        if (auto* current = parameters.getRawParameterValue (child[IDs::id].toString()))
        {
            const auto value = current->load();

            if ((float) child[IDs::value] != value)
                child.setProperty (IDs::value, value, nullptr);
        }
    }

    return copy;
}

void VornakiteAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Whatever the data turns out to be, this instance now has a state from its host.
    stateReceived.exchange (true);

    const juce::ScopedLock sl (stateLock);
    pendingState.reset();
    pendingGeneration = 0;
    applyStateData (data, sizeInBytes);
}

void VornakiteAudioProcessor::applyStateData (const void* data, int sizeInBytes)
{
    const auto xml = StateDocument::fromBinary (data, sizeInBytes);
    const auto check = checkStateFormatVersion (xml.get(), IDs::Vornakite);

    if (check.status == LoadResult::newerFormat)
    {
        setUnsupportedState (data, sizeInBytes, check.stateFormatVersion);
        return;
    }

    if (check.status == LoadResult::invalid)
        return;

    // A host reads the parameters as soon as this returns: they take their
    // restored values now, whatever waits for the message thread.
    if (!applyingPendingState)
        restoreParameterValues (*xml);

    // Only the message thread changes the live tree, and only once the packs
    // the state may refer to are known: until then the state waits.
    if (!isOnTreeThread() || !isPackRegistrySettled())
    {
        pendingState = juce::MemoryBlock (data, (size_t) sizeInBytes);
        pendingGeneration = ++pendingGenerationCounter;
        triggerAsyncUpdate();
        return;
    }

    const auto result = loadStateFromXml (xml.get(), hostStateLoad, false, {}, {});

    if (result.status == LoadResult::loaded && unsupportedStateVersion.load() > StateMigration::currentVersion)
        clearUnsupportedState();
}

void VornakiteAudioProcessor::setUnsupportedState (const void* data, int sizeInBytes, int version)
{
    {
        const juce::ScopedLock ul (unsupportedStateLock);
        unsupportedStateData.replaceAll (data, (size_t) sizeInBytes);
        unsupportedStateVersion = version;
    }

    notifyUIListeners (unsupportedStateNotification);
}

void VornakiteAudioProcessor::clearUnsupportedState()
{
    {
        const juce::ScopedLock ul (unsupportedStateLock);
        unsupportedStateData.reset();
        unsupportedStateVersion = 0;
    }

    notifyUIListeners (unsupportedStateNotification);
}

bool VornakiteAudioProcessor::hasPendingState() const
{
    const juce::ScopedLock sl (stateLock);
    return pendingState.has_value();
}

//==============================================================================
LoadResult VornakiteAudioProcessor::loadStateFromXml (const juce::XmlElement* xml, LoadKind loadKind, bool undoable,
                                                      const juce::String& locationBase, const juce::String& name)
{
    const auto check = checkStateFormatVersion (xml, IDs::Vornakite);

    if (check.status != LoadResult::loaded)
        return check;

    // Parameter changes not yet in the tree go in first: a loaded value equal
    // to a stale tree value would otherwise not reach its parameter.
    parameters.copyState();

    auto* undo = undoable ? &undoManager : nullptr;
    auto tree = StateDocument::toValueTree (*xml);

    // The host switches took their values when the state arrived (a host
    // state) or are none of a patch's business; the live tree never holds them.
    for (auto switches = tree.getChildWithName (IDs::HostSwitches); switches.isValid(); switches = tree.getChildWithName (IDs::HostSwitches))
        tree.removeChild (switches, nullptr);

    StateMigration::migrate (tree, loadKind);
    StateMigration::finishRootProperties (tree, name);
    StateMigration::rebaseCassetteArtwork (tree, locationBase);
    StateMigration::normaliseSampleNodes (tree, locationBase);
    limitParameterValues (tree);

    if (keepCurrentParameterValues)
        writeCurrentParameterValues (tree);

    StateTreeMerge::merge (parameters.state, tree, undo);

    applyLoadedClipsToTracks (undo);
    updateTransportTapeLengthMode();

    if (!parameters.state.getChildWithName (IDs::Artwork).isValid())
    {
        juce::ValueTree artwork (IDs::Artwork);
        artwork.setProperty (IDs::location, "preset://1", nullptr);
        parameters.state.appendChild (artwork, undo);
    }

    return {LoadResult::loaded, check.stateFormatVersion};
}

void VornakiteAudioProcessor::limitParameterValues (juce::ValueTree& tree) const
{
    // A stored value outside its parameter's range (or not a number at all)
    // would reach the parameter as it is; it is brought into the range here.
    for (auto child : tree)
    {
        if (!child.hasType (IDs::PARAM) || !child.hasProperty (IDs::value))
            continue;

        auto* parameter = parameters.getParameter (child[IDs::id].toString());

        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        const auto value = (double) child[IDs::value];

        if (!std::isfinite (value) || !std::isfinite ((float) value))
            child.setProperty (IDs::value, parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
        else if (value < range.start || value > range.end)
            child.setProperty (IDs::value, juce::jlimit (range.start, range.end, (float) value), nullptr);
    }
}

void VornakiteAudioProcessor::restoreParameterValues (const juce::XmlElement& xml)
{
    // The same passes as the full load, on a private tree, so each parameter
    // gets exactly the value the merge will later write into the live tree.
    auto tree = StateDocument::toValueTree (xml);
    StateMigration::migrate (tree, hostStateLoad);
    StateMigration::finishRootProperties (tree, {});
    limitParameterValues (tree);

    for (const auto& child : tree)
    {
        if (!child.hasType (IDs::PARAM) || !child.hasProperty (IDs::value))
            continue;

        if (auto* parameter = parameters.getParameter (child[IDs::id].toString()))
        {
            const auto normalised = parameter->convertTo0to1 ((float) child[IDs::value]);

            if (parameter->getValue() != normalised)
                parameter->setValueNotifyingHost (normalised);
        }
    }

    restoreHostSwitches (tree);
    setProgramName (tree[IDs::Name].toString());
}

void VornakiteAudioProcessor::writeCurrentParameterValues (juce::ValueTree& tree) const
{
    // The parameters took this state's values when it arrived; whatever they
    // hold now was set since and stays.
    for (auto child : tree)
    {
        if (!child.hasType (IDs::PARAM))
            continue;

        if (auto* parameter = parameters.getParameter (child[IDs::id].toString()))
            child.setProperty (IDs::value, parameter->convertFrom0to1 (parameter->getValue()), nullptr);
    }
}

void VornakiteAudioProcessor::applyLoadedClipsToTracks (juce::UndoManager* undo)
{
    const auto withUndo = undo != nullptr ? ClipData::Undo::yes : ClipData::Undo::no;

    for (int number = 1; number <= numTracks; ++number)
    {
        auto sample = getSampleTree (number);

        if (!sample.isValid())
            continue;

        if (!sample.hasProperty (IDs::reversed))
            sample.setProperty (IDs::reversed, false, nullptr);

        // The track takes the loaded clip whole and clamps it to what it can play...
        auto& track = *tracks[(size_t) number - 1];
        track.setResetClipOnLoad (false);
        auto loaded = track.getClip();
        const auto stored = ClipState::fromValueTree (sample);
        loaded.start = stored.start;
        loaded.end = stored.end;
        loaded.offset = stored.offset;
        loaded.fadeIn = stored.fadeIn;
        loaded.fadeOut = stored.fadeOut;
        loaded.fadeInCurve = stored.fadeInCurve;
        loaded.fadeOutCurve = stored.fadeOutCurve;
        loaded.reversed = stored.reversed;
        loaded.pitch = stored.pitch;
        track.setClip (loaded);

        const auto nameOverride = sample[IDs::displayNameOverride];
        track.setDisplayNameOverride (nameOverride.isString() && nameOverride.toString().isNotEmpty()
                                          ? std::optional<juce::String> (nameOverride.toString())
                                          : std::nullopt);

        // ...and the tree ends up holding the clamped values.
        const ClipData::EditBatch batch;
        auto& clip = clipData[(size_t) number - 1];
        clip.setStart (track.getStart(), withUndo);
        clip.setEnd (track.getEnd(), withUndo);
        clip.setOffset (track.getOffset(), withUndo);
        clip.setSourceLoopStart (track.getSourceLoopStart(), withUndo);
        clip.setSourceLoopEnd (track.getSourceLoopEnd(), withUndo);
        clip.setFadeIn (track.getFadeIn(), withUndo);
        clip.setFadeOut (track.getFadeOut(), withUndo);
        clip.setFadeInCurve (track.getFadeInCurve(), withUndo);
        clip.setFadeOutCurve (track.getFadeOutCurve(), withUndo);
        clip.setReversed (track.isReversed(), withUndo);
        clip.setPitch (track.getPitch(), withUndo);
    }

    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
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
bool VornakiteAudioProcessor::isPackRegistrySettled() const
{
    return packRegistry != nullptr && packRegistry->hasScanResult() && !packRegistry->isScanning();
}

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
    if (!prepared.load() || !isPackRegistrySettled())
        return;

    applyPendingState();
    loadDefaultPatchIfFresh();

    if (packsChangedFlag.exchange (false))
        callUIListeners ([] (UIListener& l)
                         { l.packsChanged(); });
}

void VornakiteAudioProcessor::applyPendingState()
{
    const juce::ScopedLock sl (stateLock);

    if (!pendingState.has_value())
        return;

    // Parameter changes made while the state waited are written into the tree
    // now, so that they are recorded with the other edits.
    parameters.copyState();

    const auto data = std::move (*pendingState);
    pendingState.reset();
    const auto generation = pendingGeneration.exchange (0);

    const juce::ScopedValueSetter<bool> applying (applyingPendingState, true);
    const juce::ScopedValueSetter<bool> keepValues (keepCurrentParameterValues, true);
    applyStateData (data.getData(), (int) data.getSize());

    // The edits made while the state waited come after it.
    if (pendingEdits.getGeneration() == generation)
        pendingEdits.replay (parameters.state);

    pendingEdits.clear();
}

void VornakiteAudioProcessor::loadDefaultPatchIfFresh()
{
    const juce::ScopedLock sl (stateLock);

    // Only a fresh instance (no host state, valid or not, and no patch) gets
    // the default patch, and only once.
    bool received = false;

    if (!stateReceived.compare_exchange_strong (received, true))
        return;

    const auto pack = packRegistry->getPack (presetsPackName);

    if (pack == nullptr)
        return;

    const auto stream = pack->createPatchStream (defaultPatchName);

    if (stream == nullptr)
        return;

    loadPatch (*stream, defaultPatchName, presetsPackName, 2, false, {});

    // The default patch (and whatever happens in the next moment) cannot be undone.
    undoClearTimer.startTimer (150);
}

//==============================================================================
void VornakiteAudioProcessor::recordPendingEdit (const std::function<void()>& record)
{
    const auto generation = pendingGeneration.load();

    if (generation == 0 || applyingPendingState)
        return;

    pendingEdits.useGeneration (generation);
    record();
}

void VornakiteAudioProcessor::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    recordPendingEdit ([&]
                       { pendingEdits.recordPropertyChange (parameters.state, node, property); });

    // Parameter values are read from the parameters themselves by a host thread.
    if (!(node.hasType (IDs::PARAM) && property == IDs::value))
        hostSnapshot.markChanged();

    if (node.hasType (IDs::Artwork))
    {
        if (property == IDs::location)
            callUIListeners ([] (UIListener& l)
                             { l.artworkChanged(); });
    }
    else if (node == parameters.state)
    {
        if (property == IDs::PatchLocationBase || property == IDs::PatchLocationPath || property == IDs::Name)
        {
            if (property == IDs::Name)
                updateProgramName();

            callPatchLoadingListeners ([] (PatchLoadingListener& l)
                                       { l.patchChanged(); });
        }
        else if (property == IDs::tapeLengthMode)
        {
            updateTransportTapeLengthMode();
            callUIListeners ([] (UIListener& l)
                             { l.tapeLengthModeChanged(); });
        }
    }
    else if (node.hasType (IDs::Sample) && property == IDs::location)
    {
        clipLocationChangedInTree (node);
        updateTransportTapeLengthMode();
    }
}

void VornakiteAudioProcessor::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    recordPendingEdit ([&]
                       { pendingEdits.recordChildAdded (parameters.state, parent, child); });
    hostSnapshot.markChanged();

    if (child.hasType (IDs::Artwork))
        callUIListeners ([] (UIListener& l)
                         { l.artworkChanged(); });
}

void VornakiteAudioProcessor::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    recordPendingEdit ([&]
                       { pendingEdits.recordChildRemoved (parameters.state, parent, child); });
    hostSnapshot.markChanged();
}

void VornakiteAudioProcessor::valueTreeChildOrderChanged (juce::ValueTree&, int, int)
{
    hostSnapshot.markChanged();
}
