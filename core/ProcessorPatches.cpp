// Patches: loading a patch document from a stream, the cassette operations
// handed to the cassette archive, the new-cassette reset, the artwork setter
// and the getters that say where the current patch came from.
//
// Thread contract: message thread only. Nothing here takes the state lock;
// the state store loads the default patch while it holds it.

#include "VornakiteAudioProcessor.h"

#include "StateDocument.h"
#include "UndoSteps.h"
#include "common/Identifiers.h"

namespace
{
    const juce::String defaultArtwork ("preset://1");

    // A patch document is a few tens of kilobytes; anything far beyond is not one.
    constexpr juce::int64 maxPatchDocumentBytes = StateDocument::maxDataSize;
} // namespace

//==============================================================================
LoadResult VornakiteAudioProcessor::loadPatch (juce::InputStream& stream, const juce::String& name,
                                               const juce::String& locationBase, int locationType, bool undoable,
                                               const juce::String& locationPath)
{
    if (isStateUnsupported())
        return {LoadResult::newerFormat, getUnsupportedStateVersion()};

    juce::MemoryBlock document;
    const auto tooLarge = stream.readIntoMemoryBlock (document, maxPatchDocumentBytes + 1) > (size_t) maxPatchDocumentBytes;
    const auto xml = tooLarge ? nullptr : StateDocument::fromBytes (document.getData(), document.getSize());
    const auto check = checkStateFormatVersion (xml.get(), IDs::Vornakite);

    if (check.status == LoadResult::newerFormat)
    {
        if (undoable)
            uiListeners.call ([version = check.stateFormatVersion] (UIListener& l)
                              { l.unsupportedPatchVersionEncountered (version); });

        return check;
    }

    if (check.status != LoadResult::loaded)
        return check;

    patchLoadingListeners.call ([] (PatchLoadingListener& l)
                                { l.patchAboutToLoad(); });
    stateStore.markStateReceived();

    const auto savedMappings = midiMappingStore.getMappingsTree();
    auto* undo = undoable ? &undoManager : nullptr;

    if (undoable)
    {
        // The tree takes the values the parameters hold now (a host's
        // automation the tree's timer has yet to write) outside the history:
        // undoing the load goes back to them.
        KeptParameterValues::write (parameters, nullptr);
        UndoSteps::begin (undoManager, "Load Patch");
    }

    auto& root = parameters.state;
    root.setProperty (IDs::Name, juce::String(), undo);
    root.setProperty (IDs::Name, name, undo);

    const auto result = loadStateFromXml (xml.get(), patchLoad, undoable, locationBase, name);

    if (result.status == LoadResult::loaded)
    {
        root.setProperty (IDs::Name, name, undo);
        root.setProperty (IDs::PatchLocationBase, locationBase, undo);
        root.setProperty (IDs::PatchLocationType, locationType, undo);
        root.setProperty (IDs::PatchLocationPath, locationPath, undo);

        // A patch never changes the instance's MIDI mappings. They are put
        // back (outside the undo history) only when they moved, so that the
        // tree's children keep the places the load's undo step expects.
        midiMappingStore.setStateTree (parameters.state);

        if (!midiMappingStore.getMappingsTree().isEquivalentTo (savedMappings))
            midiMappingStore.replaceMappings (savedMappings, MidiMappingStore::UndoMode::none);

        midiLearnEngine.rebuildMappingTable();

        patchLoadingListeners.call ([] (PatchLoadingListener& l)
                                    { l.patchChanged(); });
        transport.locatorTriggered (0.0f);
    }

    if (undoable)
        UndoSteps::close (undoManager);

    return result;
}

//==============================================================================
VornakiteAudioProcessor::CassettePatchEntry VornakiteAudioProcessor::findCassettePatchEntry (const juce::ZipFile& archive)
{
    return CassetteArchive::findPatchEntry (archive);
}

juce::Time VornakiteAudioProcessor::toZipTimestamp (juce::Time time)
{
    return CassetteArchive::toZipTimestamp (time);
}

LoadResult VornakiteAudioProcessor::loadCassette (const juce::File& file, std::optional<juce::String> name)
{
    return cassettes.load (file, std::move (name));
}

bool VornakiteAudioProcessor::saveCassette (const juce::File& file)
{
    return cassettes.save (file);
}

bool VornakiteAudioProcessor::writeCassette (const juce::File& file)
{
    return cassettes.write (file);
}

void VornakiteAudioProcessor::rebaseSampleLocations (const juce::File& cassette, const juce::String& name)
{
    cassettes.rebaseSampleLocations (cassette, name);
}

//==============================================================================
void VornakiteAudioProcessor::newCassette()
{
    // Undoing goes back to the values the parameters hold now (see loadPatch).
    KeptParameterValues::write (parameters, nullptr);
    UndoSteps::begin (undoManager, "New Cassette");
    transport.disarmRecording();

    for (auto* parameter : getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    for (auto& clip : clipData)
        clip.resetClip();

    // The parameters' new values go into the tree inside this transaction,
    // as the parameters keep them (a default they round included).
    KeptParameterValues::write (parameters, &undoManager);

    auto& root = parameters.state;
    root.setProperty (IDs::Name, juce::String(), &undoManager);
    root.setProperty (IDs::PatchLocationType, 0, &undoManager);
    root.setProperty (IDs::PatchLocationBase, juce::String(), &undoManager);
    root.setProperty (IDs::PatchLocationPath, juce::String(), &undoManager);
    root.setProperty (IDs::tapeLengthMode, 1, &undoManager);

    auto artwork = root.getChildWithName (IDs::Artwork);

    if (artwork.isValid())
        artwork.setProperty (IDs::location, defaultArtwork, &undoManager);

    UndoSteps::close (undoManager);
}

void VornakiteAudioProcessor::setArtworkLocation (const juce::String& location, bool undoable)
{
    auto artwork = parameters.state.getChildWithName (IDs::Artwork);

    if (!artwork.isValid())
        return;

    if (undoable)
    {
        UndoSteps::begin (undoManager, "Change Cassette Artwork");
        artwork.setProperty (IDs::location, location, &undoManager);
        UndoSteps::close (undoManager);
        return;
    }

    // Without undo the change is the editor's own: the processor does not echo
    // it back, but a host asking for the state from its own thread must see it.
    artwork.setPropertyExcludingListener (this, IDs::location, location, nullptr);
    stateStore.markChanged();
}

juce::String VornakiteAudioProcessor::getArtworkLocation() const
{
    const auto artwork = parameters.state.getChildWithName (IDs::Artwork);
    return artwork.isValid() ? artwork.getProperty (IDs::location, defaultArtwork).toString() : defaultArtwork;
}

int VornakiteAudioProcessor::getPatchLocationType() const
{
    return (int) parameters.state.getProperty (IDs::PatchLocationType, 0);
}

juce::String VornakiteAudioProcessor::getPatchLocationBase() const
{
    return parameters.state.getProperty (IDs::PatchLocationBase).toString();
}

juce::String VornakiteAudioProcessor::getPatchLocationPath() const
{
    return parameters.state.getProperty (IDs::PatchLocationPath).toString();
}

juce::String VornakiteAudioProcessor::getSamplePath (int track) const
{
    return getSampleTree (track).getProperty (IDs::path).toString();
}
