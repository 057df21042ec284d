// Clip edits with undo: every change of a track's clip the user makes is one
// named undo transaction that replaces the clip in the track's "Sample" node;
// ClipData carries the node's change to the TapeTrack. A user's sample load
// waits as a pending record until its sample has arrived and is then
// committed as "Load Sample"; one that fails commits nothing and leaves the
// track playing the clip the tree holds, its sample included.
//
// Thread contract: message thread only; the track notifications arrive there.
// Which clip a loaded sample belongs to is decided by the track's load
// numbers: a pending load commits only when the sample in use answers the
// very request that the load made and no newer request followed.

#include "ClipEditor.h"

#include "KeptParameterValues.h"
#include "ParameterIDs.h"
#include "TrackClipState.h"
#include "UndoSteps.h"
#include "VornakiteAudioProcessor.h"
#include "common/Identifiers.h"
#include "engine/ReplaceClipStateAction.h"

#include <algorithm>

namespace
{
    bool isTrackNumber (int track)
    {
        return track >= 1 && track <= 4;
    }

    constexpr float minimumSeconds = 0.01f;
    constexpr int numTracks = 4;
} // namespace

ClipEditor::ClipEditor (VornakiteAudioProcessor& owner, Hooks hooksToUse)
    : processor (owner)
    , undoManager (owner.getUndoManager())
    , hooks (std::move (hooksToUse))
{
}

//==============================================================================
bool ClipEditor::commitClipState (int track, const ClipState& newState, const juce::String& undoName)
{
    if (!isTrackNumber (track))
        return false;

    auto node = processor.getSampleTree (track);

    if (!node.isValid())
        return false;

    const auto current = ClipState::fromValueTree (node);

    if (current == newState)
        return false;

    UndoSteps::begin (undoManager, undoName);
    const auto performed = undoManager.perform (new ReplaceClipStateAction (node, current, newState));
    UndoSteps::close (undoManager);
    return performed;
}

//==============================================================================
void ClipEditor::removeSample (int track)
{
    commitClipState (track, ClipState(), "Remove Sample");
}

void ClipEditor::resetSampleSettings (int track)
{
    if (!isTrackNumber (track))
        return;

    const auto& t = processor.getTrack (track);

    if (t.isLoading() || t.isSampleMissing() || t.getLocation().isEmpty())
        return;

    const auto length = t.getSampleLengthInSeconds();
    auto clip = ClipState::fromValueTree (processor.getSampleTree (track));
    clip.start = 0.0f;
    clip.end = length;
    clip.offset = 0.0f;
    clip.sourceLoopStart = 0.0f;
    clip.sourceLoopEnd = length;
    clip.fadeIn = clip.fadeOut = 0.0f;
    clip.fadeInCurve = clip.fadeOutCurve = 0.5f;
    clip.reversed = false;
    clip.pitch = 1.0f;
    commitClipState (track, clip, "Reset Sample Settings");
}

void ClipEditor::reverseClip (int track)
{
    if (!isTrackNumber (track))
        return;

    auto clip = ClipState::fromValueTree (processor.getSampleTree (track));
    clip.reversed = !clip.reversed;
    clip.offset = clip.end - (clip.offset - clip.start);
    std::swap (clip.fadeIn, clip.fadeOut);
    std::swap (clip.fadeInCurve, clip.fadeOutCurve);
    commitClipState (track, clip, "Reverse Clip");
}

void ClipEditor::repitchTrack (int track, float pitch, float offset)
{
    if (!isTrackNumber (track))
        return;

    auto clip = ClipState::fromValueTree (processor.getSampleTree (track));
    clip.pitch = pitch;
    clip.offset = offset;
    commitClipState (track, clip, "Repitch Track");
}

void ClipEditor::editClip (int track, float start, float end, float offset, float pitch,
                           float sourceLoopStart, float sourceLoopEnd, float fadeIn, float fadeOut,
                           float fadeInCurve, float fadeOutCurve, const juce::String& undoName)
{
    if (!isTrackNumber (track))
        return;

    auto clip = ClipState::fromValueTree (processor.getSampleTree (track));
    clip.start = start;
    clip.end = end;
    clip.offset = offset;
    clip.pitch = pitch;
    clip.sourceLoopStart = sourceLoopStart;
    clip.sourceLoopEnd = sourceLoopEnd;
    clip.fadeIn = fadeIn;
    clip.fadeOut = fadeOut;
    clip.fadeInCurve = fadeInCurve;
    clip.fadeOutCurve = fadeOutCurve;
    commitClipState (track, clip, undoName);
}

void ClipEditor::setSampleLocation (int track, const SampleLocation& location, bool undoable)
{
    if (isTrackNumber (track))
        processor.getClipData (track).setLocation (location, undoable ? ClipData::Undo::yes : ClipData::Undo::no);
}

void ClipEditor::reloadSample (int track)
{
    if (!isTrackNumber (track))
        return;

    const auto node = processor.getSampleTree (track);

    if (!node.isValid())
        return;

    // A load the tree did not ask for: no pending record, no clip reset.
    auto& t = processor.getTrack (track);
    pendingSampleLoads[(size_t) track - 1].reset();
    clearedByTree[(size_t) track - 1] = false;
    t.setResetClipOnLoad (false);
    processor.getClipData (track).loadSample (SampleLocation::fromString (node[IDs::location].toString()));
}

//==============================================================================
void ClipEditor::loadSample (int track, const SampleLocation& location, std::optional<juce::String> displayName)
{
    if (!isTrackNumber (track))
        return;

    bool allEmpty = true;

    for (int number = 1; number <= numTracks; ++number)
        allEmpty = allEmpty && processor.getTrack (number).getLocation().isEmpty();

    auto& t = processor.getTrack (track);

    // ClipData hands the track exactly one load request, the next number.
    pendingSampleLoads[(size_t) track - 1] = PendingSampleLoad{ClipState::fromValueTree (processor.getSampleTree (track)),
                                                               location,
                                                               allEmpty && processor.isLinearTapeMode(),
                                                               std::move (displayName),
                                                               t.getLoadGeneration() + 1};
    clearedByTree[(size_t) track - 1] = false;
    t.setResetClipOnLoad (true);

    // Until its sample is in, the tree holds the clip from before the choice,
    // so a choice that fails (a file gone, unreadable, not audio) leaves that
    // clip playing, its sample included.
    processor.getClipData (track).loadSample (location, TrackSampleLoader::FailedLoad::keepsClip);
}

bool ClipEditor::isPendingLoadCurrent (int track, bool sampleSwapped) const
{
    const auto& record = pendingSampleLoads[(size_t) track - 1];
    const auto& t = processor.getTrack (track);

    if (!record.has_value() || record->location != t.getLocation() || record->loadGeneration != t.getLoadGeneration())
        return false;

    // A swapped-in sample must answer this very request; without a swap the
    // track applied the sample it already had, which is only this load's once
    // nothing is loading any more.
    return sampleSwapped ? t.getSampleLoadGeneration() == record->loadGeneration : !t.isLoading();
}

void ClipEditor::locationChangedInTree (const juce::ValueTree& sampleNode)
{
    const auto track = (int) sampleNode.getParent().getProperty (IDs::number, 0);

    // ClipData empties the track and marks it to reset the clip of the next
    // sample; that is meant for a user's load only (see sampleLoadingStarted).
    if (isTrackNumber (track) && SampleLocation::fromString (sampleNode[IDs::location].toString()).isEmpty())
        clearedByTree[(size_t) track - 1] = true;
}

void ClipEditor::sampleLoadingStarted (TapeTrack& track)
{
    const auto index = (size_t) track.getTrackNumber() - 1;
    auto& record = pendingSampleLoads[index];

    if (record.has_value() && record->loadGeneration == track.getLoadGeneration())
        return; // the user's own load: its clip is reset to the new sample

    // A load the tree asked for (undo, redo, a relink, a loaded state) plays
    // the clip the tree holds, so nothing may reset it when the sample arrives.
    if (record.has_value())
    {
        record.reset();
        track.setResetClipOnLoad (false);
    }

    if (std::exchange (clearedByTree[index], false))
        track.setResetClipOnLoad (false);
}

void ClipEditor::sampleLoaded (TapeTrack& track, bool resetClipOnLoad, bool sampleSwapped)
{
    const auto number = track.getTrackNumber();
    const auto index = (size_t) number - 1;
    auto& clip = processor.getClipData (number);

    // The tree takes the track's clip only where it names the track's
    // sample: a recorded take reaches the tree whole, with its file, when it
    // is committed, and until then the tree keeps the clip before it whole.
    const auto treeNamesTheSample = [&]
    {
        const auto node = processor.getSampleTree (number);
        return node.isValid() && SampleLocation::fromString (node[IDs::location].toString()).toString() == track.getLocation().toString();
    };

    if (isPendingLoadCurrent (number, sampleSwapped))
    {
        const auto record = std::move (*pendingSampleLoads[index]);
        pendingSampleLoads[index].reset();

        const auto after = clipStateOf (track);
        auto node = processor.getSampleTree (number);
        UndoSteps::begin (undoManager, "Load Sample");

        if (after != record.before && node.isValid())
            undoManager.perform (new ReplaceClipStateAction (node, record.before, after));

        if (record.setsTapeLength)
        {
            auto& parameters = processor.getParameterTree();

            // The new length goes into the tree inside this transaction, so undo restores it too.
            if (auto* tapeLength = parameters.getParameter (ParameterIDs::tapeLength))
                KeptParameterValues::set (parameters, *tapeLength, tapeLength->convertTo0to1 (juce::jlimit (0.1f, 900.0f, track.getEnd())), &undoManager);

            processor.setTapeLengthMode (0, true);
            hooks.tapeLengthSetFromContent();
        }

        UndoSteps::close (undoManager);
        track.setDisplayNameOverride (record.displayName);
    }
    else if (resetClipOnLoad && !pendingSampleLoads[index].has_value() && treeNamesTheSample())
    {
        // One action, so that undo and redo reach the track whole.
        auto node = processor.getSampleTree (number);
        const auto before = ClipState::fromValueTree (node);
        auto after = before;
        after.start = track.getStart();
        after.end = track.getEnd();
        after.offset = track.getOffset();
        after.sourceLoopStart = track.getSourceLoopStart();
        after.sourceLoopEnd = track.getSourceLoopEnd();
        after.reversed = track.isReversed();
        after.pitch = track.getPitch();

        if (node.isValid() && after != before)
            undoManager.perform (new ReplaceClipStateAction (node, before, after));
    }

    // The track limits the loop region to the sample; the tree follows.
    if (track.getSampleLengthInSeconds() >= minimumSeconds && track.getSourceLoopEnd() - track.getSourceLoopStart() >= minimumSeconds && treeNamesTheSample())
    {
        const auto node = processor.getSampleTree (number);

        if (node.isValid() && (!node.hasProperty (IDs::sourceLoopStart) || !node.hasProperty (IDs::sourceLoopEnd) || (float) (double) node[IDs::sourceLoopStart] != track.getSourceLoopStart() || (float) (double) node[IDs::sourceLoopEnd] != track.getSourceLoopEnd()))
        {
            const ClipData::EditBatch batch;
            clip.setSourceLoopStart (track.getSourceLoopStart(), ClipData::Undo::no);
            clip.setSourceLoopEnd (track.getSourceLoopEnd(), ClipData::Undo::no);
        }
    }

    const auto& location = track.getLocation();

    if (!location.isEmpty())
    {
        lastSampleLocation = location;

        if (location.scheme == SampleLocation::file && juce::File::isAbsolutePath (location.path) && juce::File (location.path).existsAsFile())
            lastSampleFolder = juce::File (location.path).getParentDirectory();
        else if (location.scheme == SampleLocation::patch && juce::File::isAbsolutePath (location.base))
            lastSampleFolder = juce::File (location.base).getParentDirectory();
    }
}

void ClipEditor::sampleLoadingFailed (TapeTrack& track)
{
    auto& record = pendingSampleLoads[(size_t) track.getTrackNumber() - 1];

    // A failed user load commits nothing and leaves no reset behind for the next load.
    if (record.has_value())
    {
        record.reset();
        track.setResetClipOnLoad (false);
    }
}

//==============================================================================
bool ClipEditor::followMovedRecordings()
{
    auto followed = false;

    for (int number = 1; number <= numTracks; ++number)
    {
        const auto& t = processor.getTrack (number);
        const auto before = t.getLocation();

        if (!processor.getClipData (number).followMovedRecording())
            continue;

        followed = true;

        // A user's load of it on its way still commits once its sample is in.
        if (auto& record = pendingSampleLoads[(size_t) number - 1]; record.has_value() && record->location == before)
            record->location = t.getLocation();
    }

    return followed;
}

void ClipEditor::applyLoadedClips (juce::UndoManager* undo)
{
    const auto withUndo = undo != nullptr ? ClipData::Undo::yes : ClipData::Undo::no;

    for (int number = 1; number <= numTracks; ++number)
    {
        auto sample = processor.getSampleTree (number);

        if (!sample.isValid())
            continue;

        if (!sample.hasProperty (IDs::reversed))
            sample.setProperty (IDs::reversed, false, nullptr);

        // The track takes the loaded clip whole and clamps it to what it can play...
        auto& track = processor.getTrack (number);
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
        auto& clip = processor.getClipData (number);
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

    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}
