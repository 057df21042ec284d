#pragma once

#include "engine/ClipState.h"
#include "engine/SampleLocation.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <functional>
#include <optional>

class TapeTrack;
class VornakiteAudioProcessor;

/** Clip edits with undo: every change of a track's clip the user makes is one
    named undo transaction that replaces the clip in the track's "Sample" node;
    ClipData carries the node's change to the TapeTrack. A user's sample load
    waits as a pending record until its sample has arrived and is then
    committed as "Load Sample"; one that fails (a file gone, unreadable, not
    audio) commits nothing and leaves the track playing the clip the tree
    holds, its sample included. It also hands a loaded state's clips to the
    tracks.

    Thread contract: message thread only; the track notifications the
    processor passes on arrive there. Which clip a loaded sample belongs to is
    decided by the track's load numbers: a pending load commits only when the
    sample in use answers the very request that the load made and no newer
    request followed.
*/
class ClipEditor
{
public:
    struct Hooks
    {
        /** A first sample on an empty linear tape set the tape length (inside the load's undo transaction). */
        std::function<void()> tapeLengthSetFromContent;
    };

    ClipEditor (VornakiteAudioProcessor& owner, Hooks hooks);

    /** A user's sample load waiting for its sample to arrive. */
    struct PendingSampleLoad
    {
        ClipState before;            // the clip as the tree held it when the load was asked for
        SampleLocation location;     // the location asked for
        bool setsTapeLength = false; // first sample on an empty linear tape: its end becomes the tape length
        std::optional<juce::String> displayName;
        int loadGeneration = 0; // the track's load request that carries this load
    };

    bool commitClipState (int track, const ClipState& newState, const juce::String& undoName);
    void loadSample (int track, const SampleLocation& location, std::optional<juce::String> displayName);
    void removeSample (int track);
    void resetSampleSettings (int track);
    void reverseClip (int track);
    void repitchTrack (int track, float pitch, float offset);
    void editClip (int track, float start, float end, float offset, float pitch, float sourceLoopStart,
                   float sourceLoopEnd, float fadeIn, float fadeOut, float fadeInCurve, float fadeOutCurve,
                   const juce::String& undoName);
    void setSampleLocation (int track, const SampleLocation& location, bool undoable);
    void reloadSample (int track);
    SampleLocation getLastSampleLocation() const { return lastSampleLocation; }
    juce::File getLastSampleFolder() const { return lastSampleFolder; }

    /** Every track and "Sample" node that names a recording a recovery
        moved takes its new place, outside the undo history; a user's load
        of it on its way follows too (ClipData::followMovedRecording).
        Returns whether anything changed. */
    bool followMovedRecordings();

    /** The loaded tree's clips go to the tracks, and the clamped values back into the tree. */
    void applyLoadedClips (juce::UndoManager* undo);

    /** A "Sample" node's location changed in the live tree. */
    void locationChangedInTree (const juce::ValueTree& sampleNode);

    // The tracks' notifications, passed on by the processor.
    void sampleLoadingStarted (TapeTrack& track);
    void sampleLoaded (TapeTrack& track, bool resetClipOnLoad, bool sampleSwapped);
    void sampleLoadingFailed (TapeTrack& track);

private:
    bool isPendingLoadCurrent (int track, bool sampleSwapped) const;

    VornakiteAudioProcessor& processor;
    juce::UndoManager& undoManager;
    Hooks hooks;

    std::array<std::optional<PendingSampleLoad>, 4> pendingSampleLoads;
    std::array<bool, 4> clearedByTree{};
    SampleLocation lastSampleLocation;
    juce::File lastSampleFolder;

    JUCE_DECLARE_NON_COPYABLE (ClipEditor)
};
