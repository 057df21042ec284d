#pragma once

#include "engine/SampleLocation.h"
#include "engine/TrackSampleLoader.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>
#include <memory>

class TapeTrack;

/**
    Connects one track's "Sample" node in the plug-in state tree to its
    TapeTrack: every change of the node (edit, undo, redo, state restore,
    patch load) is pushed into the track's live setters, a changed location
    opens the sample's stream by its scheme and hands it to the track's
    loader. The setters write the node, with or without undo.

    A location naming a file that is gone, where a recovery moved the
    recording that lay there (RecoveredRecordings: a capture a take kept in
    the temporary folder, now a take beside the others), is followed to its
    new place: the node takes that place, outside the undo history, so that
    the track loads it there and the next save names it; a track that
    already plays that recording only takes its new location. A move this
    process does not know of yet (another process's recovery made it since
    this one read the kept entries) is looked for by the track's loader as
    the file will not open (TrackSampleLoader::loadSample()), which reads
    the entries kept since and loads the recording from its new place; the
    node follows once the move is learned (followMovedRecording()).

    Thread contract: message thread only (tree changes, undo and the
    processor's calls all happen there; the listener reactions run
    synchronously inside the tree change). Streams handed to the track are
    read later on the track's loader thread and stay valid on their own.
*/
class ClipData : private juce::ValueTree::Listener
{
public:
    /** Opens a sample inside an installed pack: (pack identifier, path in the pack) -> stream or null. */
    using PackSampleOpener = std::function<std::unique_ptr<juce::InputStream> (const juce::String&, const juce::String&)>;

    enum class Undo
    {
        no,
        yes
    };

    /**
        While one lives, the clip properties written into "Sample" nodes reach
        their tracks together: each track takes its whole clip (TapeTrack::setClip)
        once, when the outermost batch ends, so that its audio thread never plays
        half of an edit. ClipState::writeTo opens one. A location still loads at
        once. Others that follow the tree (a copy of it for other threads) may
        hold their part back the same way: a Follower asks to be told when the
        outermost batch ends. Message thread.
    */
    class EditBatch
    {
    public:
        EditBatch();
        ~EditBatch();

        /** Something that holds back what it hears while a batch is open. */
        class Follower
        {
        public:
            virtual ~Follower() = default;

            /** The outermost batch ended, after the tracks took their clips. */
            virtual void editBatchEnded() = 0;
        };

        static bool isOpen() noexcept;

        /** Inside a batch: the follower's editBatchEnded() is called once
            when the outermost batch ends. */
        static void callWhenEnded (Follower& follower);

        /** The follower goes: it is not called. */
        static void forget (Follower& follower);

        JUCE_DECLARE_NON_COPYABLE (EditBatch)
    };

    ClipData();
    ~ClipData() override;

    void initialise (TapeTrack* track, juce::UndoManager* undoManager, PackSampleOpener openPackSample);

    /** Follows the given state root (again whenever the processor installs a new one). */
    void setTrackState (juce::ValueTree stateRoot);

    /** Opens the location's stream by scheme and hands it to the track; a
        location that cannot be opened leaves the clip as failedLoad says
        (a user's choice keeps it, the tree's own location empties the sample). */
    void loadSample (const SampleLocation& location,
                     TrackSampleLoader::FailedLoad failedLoad = TrackSampleLoader::FailedLoad::emptiesSample);

    /** Follows the recordings a recovery moved (this process's or
        another's), as the process learns of them (from the processor's
        timer that sees one learned): a track that plays one takes its new
        place without loading it again, and a node that names it takes that
        place, outside the undo history. A node whose track has another
        sample on its way (a user's load, a take not yet committed) changes
        without disturbing it; a track whose sample was missing loads it
        there. Returns whether anything changed. */
    bool followMovedRecording();

    /** Writes the default clip with undo (empty location, times 0, curves 0.5, not reversed, pitch 1). */
    void resetClip();

    /** Writes one property of this track's "Sample" node; a missing node drops the write. */
    void setSampleProperty (const juce::Identifier& property, const juce::var& value, Undo undo);

    void setLocation (const SampleLocation& location, Undo undo);
    void setStart (float seconds, Undo undo);
    void setEnd (float seconds, Undo undo);
    void setOffset (float seconds, Undo undo);
    void setSourceLoopStart (float seconds, Undo undo);
    void setSourceLoopEnd (float seconds, Undo undo);
    void setFadeIn (float seconds, Undo undo);
    void setFadeOut (float seconds, Undo undo);
    void setFadeInCurve (float curve, Undo undo);
    void setFadeOutCurve (float curve, Undo undo);
    void setReversed (bool reversed, Undo undo);
    void setPitch (float pitch, Undo undo);

    /** This track's "Sample" node in the bound tree (invalid when there is none). */
    juce::ValueTree getSampleNode() const;

    /** The "Sample" node of track number inside a "Tracks" node (first match). */
    static juce::ValueTree findSampleNode (const juce::ValueTree& tracksNode, int trackNumber);

private:
    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;

    std::unique_ptr<juce::InputStream> openStream (const SampleLocation& location) const;
    bool followMovedPlace (juce::ValueTree& node, const SampleLocation& named);
    void pushHeldProperties();
    static void pushAllHeldProperties();

    // Clip properties written inside an EditBatch, pushed to the track when it ends.
    std::uint32_t heldProperties = 0;
    juce::ValueTree heldNode;

    juce::ValueTree state;
    TapeTrack* track = nullptr;
    bool locationWrittenQuietly = false; // a node's new location that the track does not load
    juce::UndoManager* undoManager = nullptr;
    PackSampleOpener openPackSample;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipData)
};
