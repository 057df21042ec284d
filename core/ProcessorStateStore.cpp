// Thread contract: see the header.

#include "ProcessorStateStore.h"

#include "KeptParameterValues.h"
#include "StateDocument.h"
#include "StateTreeMerge.h"
#include "VornakiteAudioProcessor.h"
#include "common/Identifiers.h"
#include "common/SharedConstants.h"

#include <algorithm>
#include <vector>

namespace
{
    // True on the thread that owns the live tree.
    bool isOnTreeThread()
    {
        auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        return messageManager == nullptr || messageManager->isThisTheMessageThread();
    }

    // Room a merged state keeps below the reader's element limit for what the
    // plug-in adds of its own later (the host switches, artwork, mappings learnt).
    constexpr int reservedStateElements = 1000;

    bool isOwnTopLevelNode (const juce::ValueTree& node)
    {
        for (const auto* type : {&IDs::PARAM, &IDs::Tracks, &IDs::Artwork, &IDs::MidiMappings, &IDs::HostSwitches})
            if (node.hasType (*type))
                return true;

        return false;
    }

    /** The bytes a property value takes as an XML attribute (entities counted in full). */
    size_t escapedSize (const juce::var& value)
    {
        const auto text = value.toString();
        auto size = text.getNumBytesAsUTF8();

        for (auto c : text)
            if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || c < ' ')
                size += 5;

        return size;
    }

    void collectProperties (juce::ValueTree node, std::vector<std::pair<size_t, std::pair<juce::ValueTree, juce::Identifier>>>& out)
    {
        for (int i = 0; i < node.getNumProperties(); ++i)
        {
            const auto name = node.getPropertyName (i);
            out.push_back ({escapedSize (node[name]), {node, name}});
        }

        for (auto child : node)
            collectProperties (child, out);
    }

    /** Writes the tree as state data the reader accepts (StateDocument's limits):
        what would break a limit is dropped, first the children of the root the
        plug-in does not know (from the last), then the largest property values.
        Returns how many elements and values were dropped. */
    int writeWithinReaderLimits (juce::ValueTree& tree, juce::MemoryBlock& destData)
    {
        int dropped = 0;
        auto elements = StateTreeMerge::countElements (tree);

        for (int i = tree.getNumChildren(); --i >= 0 && elements > StateDocument::maxElements;)
        {
            if (isOwnTopLevelNode (tree.getChild (i)))
                continue;

            const auto size = StateTreeMerge::countElements (tree.getChild (i));
            tree.removeChild (i, nullptr);
            elements -= size;
            dropped += size;
        }

        const auto serialise = [&tree, &destData]
        {
            destData.reset();

            if (const auto xml = tree.createXml())
                juce::AudioProcessor::copyXmlToBinary (*xml, destData);

            return (juce::int64) destData.getSize() <= (juce::int64) StateDocument::maxDataSize;
        };

        if (serialise())
            return dropped;

        // Too many bytes (text grows as it is escaped): the unknown children of the root first.
        for (int i = tree.getNumChildren(); --i >= 0;)
        {
            if (isOwnTopLevelNode (tree.getChild (i)))
                continue;

            dropped += StateTreeMerge::countElements (tree.getChild (i));
            tree.removeChild (i, nullptr);

            // Re-measured only now and then: each measure writes the whole document.
            if (i % 1024 == 0 && serialise())
                return dropped;
        }

        while (!serialise())
        {
            std::vector<std::pair<size_t, std::pair<juce::ValueTree, juce::Identifier>>> properties;
            collectProperties (tree, properties);
            std::sort (properties.begin(), properties.end(), [] (const auto& a, const auto& b)
                       { return a.first > b.first; });

            auto excess = (juce::int64) destData.getSize() - (juce::int64) StateDocument::maxDataSize;

            for (auto& [size, where] : properties)
            {
                if (excess <= 0 || size == 0)
                    break;

                where.first.removeProperty (where.second, nullptr);
                excess -= (juce::int64) size;
                ++dropped;
            }

            if (properties.empty() || properties.front().first == 0)
                break;
        }

        return dropped;
    }
} // namespace

ProcessorStateStore::ProcessorStateStore (VornakiteAudioProcessor& owner, Hooks hooksToUse)
    : processor (owner)
    , parameters (owner.getParameterTree())
    , hooks (std::move (hooksToUse))
    , hostSnapshot ([this]
                    { return parameters.state; })
    , hostSwitches (owner)
    , undoClearTimer (owner.getUndoManager())
{
}

ProcessorStateStore::~ProcessorStateStore()
{
    undoClearTimer.stopTimer();
}

//==============================================================================
LoadResult ProcessorStateStore::checkStateFormatVersion (const juce::XmlElement* xml, const juce::Identifier& rootType)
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
juce::String ProcessorStateStore::getProgramName() const
{
    // The host's program name is the current patch's name; a program always has one.
    const juce::SpinLock::ScopedLockType sl (programNameLock);
    return programName.isNotEmpty() ? programName : juce::String (untitledProgramName);
}

void ProcessorStateStore::setProgramName (const juce::String& name)
{
    const juce::SpinLock::ScopedLockType sl (programNameLock);
    programName = name;
}

//==============================================================================
void ProcessorStateStore::getStateInformation (juce::MemoryBlock& destData)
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

void ProcessorStateStore::serialiseState (juce::MemoryBlock& destData)
{
    destData.reset();

    auto tree = copyStateForHost();
    hostSwitches.writeTo (tree);

    // Never a state this plug-in would refuse to read back.
    if (const auto dropped = writeWithinReaderLimits (tree, destData); dropped > 0)
        juce::Logger::writeToLog ("Saved state: " + juce::String (dropped) + " elements or values left out to stay within what a state may hold.");
}

juce::ValueTree ProcessorStateStore::copyStateForHost()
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

void ProcessorStateStore::setStateInformation (const void* data, int sizeInBytes)
{
    // Whatever the data turns out to be, this instance now has a state from its host.
    stateReceived.exchange (true);

    const juce::ScopedLock sl (stateLock);
    pendingState.reset();
    pendingGeneration = 0;
    applyStateData (data, sizeInBytes);
}

void ProcessorStateStore::applyStateData (const void* data, int sizeInBytes)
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
        hooks.applyLater();
        return;
    }

    const auto result = loadStateFromXml (xml.get(), StateMigration::hostStateLoad, false, {}, {});

    if (result.status != LoadResult::loaded)
        return;

    forgetUndoHistory();

    if (unsupportedStateVersion.load() > StateMigration::currentVersion)
        clearUnsupportedState();
}

void ProcessorStateStore::forgetUndoHistory()
{
    // The restored values go into the tree now (outside the history, like
    // every write of the tree's own timer), then the history goes.
    parameters.copyState();
    processor.getUndoManager().clearUndoHistory();
}

void ProcessorStateStore::setUnsupportedState (const void* data, int sizeInBytes, int version)
{
    {
        const juce::ScopedLock ul (unsupportedStateLock);
        unsupportedStateData.replaceAll (data, (size_t) sizeInBytes);
        unsupportedStateVersion = version;
    }

    hooks.unsupportedStateChanged();
}

void ProcessorStateStore::clearUnsupportedState()
{
    {
        const juce::ScopedLock ul (unsupportedStateLock);
        unsupportedStateData.reset();
        unsupportedStateVersion = 0;
    }

    hooks.unsupportedStateChanged();
}

bool ProcessorStateStore::hasPendingState() const
{
    const juce::ScopedLock sl (stateLock);
    return pendingState.has_value();
}

//==============================================================================
LoadResult ProcessorStateStore::loadStateFromXml (const juce::XmlElement* xml, StateMigration::LoadKind loadKind, bool undoable,
                                                  const juce::String& locationBase, const juce::String& name)
{
    const auto check = checkStateFormatVersion (xml, IDs::Vornakite);

    if (check.status != LoadResult::loaded)
        return check;

    // A load replaces: nothing recorded before it lands on what it loads.
    hooks.endRecordingForLoad (loadKind);

    // Parameter changes not yet in the tree go in first: a loaded value equal
    // to a stale tree value would otherwise not reach its parameter.
    parameters.copyState();

    auto* undo = undoable ? &processor.getUndoManager() : nullptr;
    auto tree = StateDocument::toValueTree (*xml);

    // The host switches took their values when the state arrived (a host
    // state) or are none of a patch's business; the live tree never holds them.
    for (auto switches = tree.getChildWithName (IDs::HostSwitches); switches.isValid(); switches = tree.getChildWithName (IDs::HostSwitches))
        tree.removeChild (switches, nullptr);

    // A patch never changes the instance's MIDI mappings: its own stay out of
    // the merge, so that undoing the load has none to put back.
    if (loadKind == StateMigration::patchLoad)
        for (auto mappings = tree.getChildWithName (IDs::MidiMappings); mappings.isValid(); mappings = tree.getChildWithName (IDs::MidiMappings))
            tree.removeChild (mappings, nullptr);

    StateMigration::migrate (tree, loadKind);
    StateMigration::finishRootProperties (tree, name);
    StateMigration::rebaseCassetteArtwork (tree, locationBase);
    StateMigration::normaliseSampleNodes (tree, locationBase);
    limitParameterValues (tree);

    if (keepCurrentParameterValues)
        writeCurrentParameterValues (tree);

    // The merged tree stays within what the state reader accepts, with room for
    // what the plug-in adds itself: whatever would take it past is left out.
    const auto budget = StateDocument::maxElements - reservedStateElements - StateTreeMerge::countElements (parameters.state);

    if (const auto leftOut = StateTreeMerge::merge (parameters.state, tree, undo, budget); leftOut > 0)
        juce::Logger::writeToLog ("Loaded state: " + juce::String (leftOut) + " elements left out; a state holds at most " + juce::String (StateDocument::maxElements) + ".");

    // A loaded value the parameter rounds (a pan of 0.8 kept as 0.79999995)
    // goes into the tree as kept, with the load: the tree's timer would file
    // it later as a step of its own.
    KeptParameterValues::write (parameters, undo);

    hooks.applyLoadedClips (undo);
    processor.updateTransportTapeLengthMode();

    if (!parameters.state.getChildWithName (IDs::Artwork).isValid())
    {
        juce::ValueTree artwork (IDs::Artwork);
        artwork.setProperty (IDs::location, "preset://1", nullptr);
        parameters.state.appendChild (artwork, undo);
    }

    return {LoadResult::loaded, check.stateFormatVersion};
}

void ProcessorStateStore::limitParameterValues (juce::ValueTree& tree) const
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

void ProcessorStateStore::restoreParameterValues (const juce::XmlElement& xml)
{
    // The same passes as the full load, on a private tree, so each parameter
    // gets exactly the value the merge will later write into the live tree.
    auto tree = StateDocument::toValueTree (xml);
    StateMigration::migrate (tree, StateMigration::hostStateLoad);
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

    hostSwitches.restoreFrom (tree);
    setProgramName (tree[IDs::Name].toString());
}

void ProcessorStateStore::writeCurrentParameterValues (juce::ValueTree& tree) const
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

//==============================================================================
bool ProcessorStateStore::isPackRegistrySettled() const
{
    const auto* packRegistry = processor.getPackRegistry();
    return packRegistry != nullptr && packRegistry->hasScanResult() && !packRegistry->isScanning();
}

void ProcessorStateStore::applyPendingState()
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

    // Replayed values as the parameters keep them, outside the history like the replay.
    KeptParameterValues::write (parameters, nullptr);
}

void ProcessorStateStore::loadDefaultPatchIfFresh()
{
    const juce::ScopedLock sl (stateLock);

    // Only a fresh instance (no host state, valid or not, and no patch) gets
    // the default patch, and only once.
    bool received = false;

    if (!stateReceived.compare_exchange_strong (received, true))
        return;

    const auto pack = processor.getPackRegistry()->getPack (presetsPackName);

    if (pack == nullptr)
        return;

    const auto stream = pack->createPatchStream (defaultPatchName);

    if (stream == nullptr)
        return;

    processor.loadPatch (*stream, defaultPatchName, presetsPackName, 2, false, {});

    // The default patch (and whatever happens in the next moment) cannot be undone.
    forgetUndoHistory();
    undoClearTimer.startTimer (150);
}

//==============================================================================
void ProcessorStateStore::recordPendingEdit (const std::function<void()>& record)
{
    const auto generation = pendingGeneration.load();

    if (generation == 0 || applyingPendingState)
        return;

    pendingEdits.useGeneration (generation);
    record();
}

void ProcessorStateStore::treePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    recordPendingEdit ([&]
                       { pendingEdits.recordPropertyChange (parameters.state, node, property); });

    // Parameter values are read from the parameters themselves by a host thread.
    if (!(node.hasType (IDs::PARAM) && property == IDs::value))
        hostSnapshot.propertiesChanged (node);

    if (node == parameters.state && property == IDs::Name)
        setProgramName (parameters.state[IDs::Name].toString());
}

void ProcessorStateStore::treeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    recordPendingEdit ([&]
                       { pendingEdits.recordChildAdded (parameters.state, parent, child); });
    hostSnapshot.childAdded (parent, child);
}

void ProcessorStateStore::treeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index)
{
    recordPendingEdit ([&]
                       { pendingEdits.recordChildRemoved (parameters.state, parent, child); });
    hostSnapshot.childRemoved (parent, index);
}

void ProcessorStateStore::treeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex)
{
    hostSnapshot.childMoved (parent, oldIndex, newIndex);
}
