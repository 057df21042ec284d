#include "engine/ClipData.h"

#include "common/Identifiers.h"
#include "engine/HeldFileStream.h"
#include "engine/ReplaceClipStateAction.h"
#include "engine/TapeTrack.h"
#include "engine/recovery/RecoveredRecordings.h"
#include "library/PackArchiveReader.h"

#include <algorithm>
#include <iterator>

namespace
{
    const juce::String samplesFolder ("Samples/");

    float readFloat (const juce::ValueTree& node, const juce::Identifier& property, float fallback)
    {
        const auto* value = node.getPropertyPointer (property);
        return value != nullptr ? static_cast<float> (static_cast<double> (*value)) : fallback;
    }

    // The clip properties a track takes, in the order of the held-property bits.
    const juce::Identifier* const clipProperties[] = {&IDs::start, &IDs::end, &IDs::offset, &IDs::sourceLoopStart,
                                                      &IDs::sourceLoopEnd, &IDs::fadeIn, &IDs::fadeOut, &IDs::fadeInCurve,
                                                      &IDs::fadeOutCurve, &IDs::reversed, &IDs::pitch};

    int clipPropertyIndex (const juce::Identifier& property)
    {
        for (int i = 0; i < (int) std::size (clipProperties); ++i)
            if (*clipProperties[i] == property)
                return i;

        return -1;
    }

    /** Where the file a location names lies now: a file location whose file
        is gone, where a recovery moved the recording that lay there and it
        lies at its new place; none otherwise. findMoved() answers from
        memory; only for a moved recording is the disk asked whether the two
        files exist (on the message thread, where a load opens its file). */
    SampleLocation clipDataMovedPlace (const SampleLocation& location)
    {
        if (location.scheme != SampleLocation::file || !juce::File::isAbsolutePath (location.path))
            return {};

        const juce::File former (location.path);
        const auto moved = RecoveredRecordings::findMoved (former);

        if (moved == juce::File() || former.existsAsFile() || !moved.existsAsFile())
            return {};

        auto place = location;
        place.base = {};
        place.path = moved.getFullPathName();
        return place;
    }

    // Edit batches (message thread only): how deep they nest, and the ClipData
    // objects holding properties back until the outermost one ends.
    int editBatchDepth = 0;
    std::vector<ClipData*> clipsHoldingProperties;
    std::vector<ClipData::EditBatch::Follower*> batchFollowers;
} // namespace

ClipData::EditBatch::EditBatch()
{
    ++editBatchDepth;
}

ClipData::EditBatch::~EditBatch()
{
    if (--editBatchDepth != 0)
        return;

    ClipData::pushAllHeldProperties();

    // A follower may open a batch of its own when told: it is then told again.
    while (editBatchDepth == 0 && !batchFollowers.empty())
    {
        auto* follower = batchFollowers.front();
        batchFollowers.erase (batchFollowers.begin());
        follower->editBatchEnded();
    }
}

bool ClipData::EditBatch::isOpen() noexcept
{
    return editBatchDepth > 0;
}

void ClipData::EditBatch::callWhenEnded (Follower& follower)
{
    jassert (editBatchDepth > 0);

    if (std::find (batchFollowers.begin(), batchFollowers.end(), &follower) == batchFollowers.end())
        batchFollowers.push_back (&follower);
}

void ClipData::EditBatch::forget (Follower& follower)
{
    batchFollowers.erase (std::remove (batchFollowers.begin(), batchFollowers.end(), &follower), batchFollowers.end());
}

ClipData::ClipData()
{
    state.addListener (this);
}

ClipData::~ClipData()
{
    state.removeListener (this);
    clipsHoldingProperties.erase (std::remove (clipsHoldingProperties.begin(), clipsHoldingProperties.end(), this),
                                  clipsHoldingProperties.end());
}

void ClipData::pushAllHeldProperties()
{
    while (!clipsHoldingProperties.empty())
    {
        auto* clip = clipsHoldingProperties.back();
        clipsHoldingProperties.pop_back();
        clip->pushHeldProperties();
    }
}

void ClipData::pushHeldProperties()
{
    const auto held = std::exchange (heldProperties, 0u);
    const auto node = std::exchange (heldNode, {});

    if (track == nullptr || held == 0 || !node.isValid())
        return;

    auto clip = track->getClip();
    const auto has = [held] (const juce::Identifier& property)
    { return (held & (1u << clipPropertyIndex (property))) != 0; };

    if (has (IDs::start))
        clip.start = readFloat (node, IDs::start, 0.0f);
    if (has (IDs::end))
        clip.end = readFloat (node, IDs::end, 0.0f);
    if (has (IDs::offset))
        clip.offset = readFloat (node, IDs::offset, 0.0f);
    if (has (IDs::sourceLoopStart))
        clip.sourceLoopStart = readFloat (node, IDs::sourceLoopStart, 0.0f);
    if (has (IDs::sourceLoopEnd))
        clip.sourceLoopEnd = readFloat (node, IDs::sourceLoopEnd, 0.0f);
    if (has (IDs::fadeIn))
        clip.fadeIn = readFloat (node, IDs::fadeIn, 0.0f);
    if (has (IDs::fadeOut))
        clip.fadeOut = readFloat (node, IDs::fadeOut, 0.0f);
    if (has (IDs::fadeInCurve))
        clip.fadeInCurve = readFloat (node, IDs::fadeInCurve, 0.5f);
    if (has (IDs::fadeOutCurve))
        clip.fadeOutCurve = readFloat (node, IDs::fadeOutCurve, 0.5f);
    if (has (IDs::reversed))
        clip.reversed = static_cast<bool> (node.getProperty (IDs::reversed, false));
    if (has (IDs::pitch))
        clip.pitch = readFloat (node, IDs::pitch, 1.0f);

    track->setClip (clip);
}

void ClipData::initialise (TapeTrack* trackToFeed, juce::UndoManager* undo, PackSampleOpener opener)
{
    track = trackToFeed;
    undoManager = undo;
    openPackSample = std::move (opener);
}

void ClipData::setTrackState (juce::ValueTree stateRoot)
{
    state.removeListener (this);
    state = std::move (stateRoot);
    state.addListener (this);
}

juce::ValueTree ClipData::findSampleNode (const juce::ValueTree& tracksNode, int trackNumber)
{
    for (const auto& child : tracksNode)
        if (child.hasProperty (IDs::number) && static_cast<int> (child.getProperty (IDs::number)) == trackNumber)
            return child.getChildWithName (IDs::Sample);

    return {};
}

juce::ValueTree ClipData::getSampleNode() const
{
    if (!state.isValid() || track == nullptr)
        return {};

    return findSampleNode (state.getChildWithName (IDs::Tracks), track->getTrackNumber());
}

//==============================================================================
std::unique_ptr<juce::InputStream> ClipData::openStream (const SampleLocation& location) const
{
    switch (location.scheme)
    {
        case SampleLocation::file:
        {
            if (!juce::File::isAbsolutePath (location.path))
                return nullptr;

            // Read through what the name opened: a recording a recovery
            // moves meanwhile (its former place removed once its take is
            // named) still loads whole, and the track follows it there.
            return OpenedFileStream::open (juce::File (location.path));
        }

        case SampleLocation::patch:
        {
            if (!juce::File::isAbsolutePath (location.base))
                return nullptr;

            const juce::File archiveFile (location.base);

            // The cassette is outside input: the archive gate checks its directory
            // and names before the framework's reader takes them.
            return PackArchiveReader::openEntryStream (archiveFile, samplesFolder + location.path);
        }

        case SampleLocation::pack:
        {
            if (openPackSample == nullptr)
                return nullptr;

            // Paths of pack samples may carry the pack's "Samples/" folder in front.
            const auto path = location.path.startsWith (samplesFolder) ? location.path.substring (samplesFolder.length())
                                                                       : location.path;
            return openPackSample (location.base, path);
        }

        default:
            return nullptr;
    }
}

void ClipData::loadSample (const SampleLocation& location, TrackSampleLoader::FailedLoad failedLoad)
{
    if (track == nullptr)
        return;

    // Clearing a track starts its next sample from a fresh clip.
    if (location.scheme == SampleLocation::none && track->getLocation().scheme != SampleLocation::none)
        track->setResetClipOnLoad (true);

    auto stream = openStream (location);
    track->loadSample (stream, location, failedLoad);
}

bool ClipData::followMovedPlace (juce::ValueTree& node, const SampleLocation& named)
{
    const auto moved = clipDataMovedPlace (named);

    if (moved.isEmpty())
        return false;

    // The track that plays that recording (loaded before it moved) keeps
    // its audio and takes the new place; the node's change below then finds
    // it there and loads nothing. Any other track loads it from there.
    if (track->getLocation().toString() == named.toString() && !track->isSampleMissing())
        track->followMovedSample (moved);

    node.setProperty (IDs::location, moved.toString(), nullptr);
    return true;
}

bool ClipData::followMovedRecording()
{
    if (track == nullptr)
        return false;

    // The track's own sample first: it may be one the node does not name
    // yet (a user's load on its way, a take not yet committed).
    auto followed = false;

    if (!track->isSampleMissing())
    {
        if (const auto moved = clipDataMovedPlace (track->getLocation()); !moved.isEmpty())
        {
            track->followMovedSample (moved);
            followed = true;
        }
    }

    auto node = getSampleNode();

    if (!node.isValid())
        return followed;

    const auto moved = clipDataMovedPlace (SampleLocation::fromString (node[IDs::location].toString()));

    if (moved.isEmpty())
        return followed;

    // A track with another sample on its way (a user's load, a take not yet
    // committed) keeps it: only the node takes the new place, so that a save
    // or an undo back to it names that place. One whose sample was missing,
    // or that plays it there now, follows the node's change as ever.
    const auto quietly = !track->isSampleMissing() && track->getLocation().toString() != moved.toString();
    const juce::ScopedValueSetter<bool> quiet (locationWrittenQuietly, quietly);
    node.setProperty (IDs::location, moved.toString(), nullptr);
    return true;
}

//==============================================================================
void ClipData::setSampleProperty (const juce::Identifier& property, const juce::var& value, Undo undo)
{
    auto node = getSampleNode();

    if (node.isValid())
        node.setProperty (property, value, undo == Undo::yes ? undoManager : nullptr);
}

void ClipData::setLocation (const SampleLocation& location, Undo undo) { setSampleProperty (IDs::location, location.toString(), undo); }
void ClipData::setStart (float v, Undo undo) { setSampleProperty (IDs::start, static_cast<double> (v), undo); }
void ClipData::setEnd (float v, Undo undo) { setSampleProperty (IDs::end, static_cast<double> (v), undo); }
void ClipData::setOffset (float v, Undo undo) { setSampleProperty (IDs::offset, static_cast<double> (v), undo); }
void ClipData::setSourceLoopStart (float v, Undo undo) { setSampleProperty (IDs::sourceLoopStart, static_cast<double> (v), undo); }
void ClipData::setSourceLoopEnd (float v, Undo undo) { setSampleProperty (IDs::sourceLoopEnd, static_cast<double> (v), undo); }
void ClipData::setFadeIn (float v, Undo undo) { setSampleProperty (IDs::fadeIn, static_cast<double> (v), undo); }
void ClipData::setFadeOut (float v, Undo undo) { setSampleProperty (IDs::fadeOut, static_cast<double> (v), undo); }
void ClipData::setFadeInCurve (float v, Undo undo) { setSampleProperty (IDs::fadeInCurve, static_cast<double> (v), undo); }
void ClipData::setFadeOutCurve (float v, Undo undo) { setSampleProperty (IDs::fadeOutCurve, static_cast<double> (v), undo); }
void ClipData::setReversed (bool v, Undo undo) { setSampleProperty (IDs::reversed, v, undo); }
void ClipData::setPitch (float v, Undo undo) { setSampleProperty (IDs::pitch, static_cast<double> (v), undo); }

void ClipData::resetClip()
{
    auto node = getSampleNode();

    if (!node.isValid())
        return;

    // One action, so that undo and redo also reach the track whole.
    const auto before = ClipState::fromValueTree (node);
    auto after = ClipState();
    after.displayNameOverride = before.displayNameOverride;

    if (after == before)
        return;

    if (undoManager != nullptr)
        undoManager->perform (new ReplaceClipStateAction (node, before, after));
    else
        after.writeTo (node, nullptr);
}

//==============================================================================
void ClipData::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    if (track == nullptr)
        return;

    const auto parent = node.getParent();

    if (!parent.isValid() || static_cast<int> (parent.getProperty (IDs::number, 0)) != track->getTrackNumber())
        return;

    if (property == IDs::location)
    {
        if (locationWrittenQuietly)
            return;

        const auto text = node.getProperty (IDs::location).toString();
        const auto named = SampleLocation::fromString (text);

        // A recording moved from where the node names it: the node takes its
        // new place, and that change (arriving here first) loads it.
        if (followMovedPlace (node, named))
            return;

        // A track whose sample was missing reads it again when the tree names it
        // (a file put back since a load of it failed).
        if (text != track->getLocation().toString() || track->isSampleMissing())
            loadSample (named);
    }
    else if (const auto index = clipPropertyIndex (property); index >= 0 && editBatchDepth > 0)
    {
        if (heldProperties == 0)
            clipsHoldingProperties.push_back (this);

        heldProperties |= 1u << index;
        heldNode = node;
    }
    else if (property == IDs::start)
        track->setStart (readFloat (node, property, 0.0f));
    else if (property == IDs::end)
        track->setEnd (readFloat (node, property, 0.0f));
    else if (property == IDs::offset)
        track->setOffset (readFloat (node, property, 0.0f));
    else if (property == IDs::sourceLoopStart)
        track->setSourceLoopStart (readFloat (node, property, 0.0f));
    else if (property == IDs::sourceLoopEnd)
        track->setSourceLoopEnd (readFloat (node, property, 0.0f));
    else if (property == IDs::fadeIn)
        track->setFadeIn (readFloat (node, property, 0.0f));
    else if (property == IDs::fadeOut)
        track->setFadeOut (readFloat (node, property, 0.0f));
    else if (property == IDs::fadeInCurve)
        track->setFadeInCurve (readFloat (node, property, 0.5f));
    else if (property == IDs::fadeOutCurve)
        track->setFadeOutCurve (readFloat (node, property, 0.5f));
    else if (property == IDs::reversed)
        track->setReversed (static_cast<bool> (node.getProperty (property, false)));
    else if (property == IDs::pitch)
        track->setPitch (readFloat (node, property, 1.0f));
}

void ClipData::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    if (track == nullptr || !child.hasType (IDs::Tracks))
        return;

    auto sampleNode = findSampleNode (child, track->getTrackNumber());

    if (!sampleNode.isValid())
        return;

    const EditBatch batch;

    for (const auto* id : {&IDs::location, &IDs::start, &IDs::end, &IDs::offset, &IDs::sourceLoopStart, &IDs::sourceLoopEnd,
                           &IDs::fadeIn, &IDs::fadeOut, &IDs::fadeInCurve, &IDs::fadeOutCurve, &IDs::reversed, &IDs::pitch})
        valueTreePropertyChanged (sampleNode, *id);
}
