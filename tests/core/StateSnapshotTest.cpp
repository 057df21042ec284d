// The private copy of the state that a host thread saves: a clip written
// property by property inside an edit batch reaches the copy whole, when the
// batch ends, and the copy keeps the live tree's shape meanwhile.

#include "core/StateSnapshot.h"
#include "common/Identifiers.h"
#include "engine/ClipState.h"

#include <gtest/gtest.h>

namespace
{
    /** The live tree, its copy, and a listener that reports every change to the copy. */
    struct SnapshotOfATree : juce::ValueTree::Listener
    {
        juce::ValueTree root{"Root"};
        juce::ValueTree tracks{IDs::Tracks};
        juce::ValueTree sample{IDs::Sample};
        StateSnapshot snapshot{[this]
                               { return root; }};

        SnapshotOfATree()
        {
            juce::ValueTree track ("Track");
            track.addChild (sample, -1, nullptr);
            tracks.addChild (track, -1, nullptr);
            root.addChild (tracks, -1, nullptr);
            clipOf ("a.wav", 2.0f).writeTo (sample, nullptr);
            snapshot.refreshNow();
            root.addListener (this);
        }

        ~SnapshotOfATree() override { root.removeListener (this); }

        static ClipState clipOf (const juce::String& file, float seconds)
        {
            ClipState clip;
            clip.location = SampleLocation (SampleLocation::file, {}, "/samples/" + file);
            clip.end = seconds;
            clip.sourceLoopEnd = seconds;
            return clip;
        }

        /** The clip in the copy, found where the live sample node is. */
        ClipState copiedClip() const
        {
            auto copy = snapshot.get().getChildWithName (IDs::Tracks);
            return ClipState::fromValueTree (copy.getChild (tracks.indexOf (sample.getParent())).getChildWithName (IDs::Sample));
        }

        void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier&) override { snapshot.propertiesChanged (node); }
        void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override { snapshot.childAdded (parent, child); }
        void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int index) override { snapshot.childRemoved (parent, index); }
    };
} // namespace

TEST (StateSnapshot, AClipWrittenInAnEditBatchReachesTheCopyWhole)
{
    SnapshotOfATree tree;
    const auto before = SnapshotOfATree::clipOf ("a.wav", 2.0f);
    const auto after = SnapshotOfATree::clipOf ("take.flac", 3.0f);

    {
        const ClipData::EditBatch batch;
        after.writeTo (tree.sample, nullptr);

        // A node added meanwhile moves the sample's track in the tree.
        tree.tracks.addChild (juce::ValueTree ("Track"), 0, nullptr);
        EXPECT_TRUE (tree.copiedClip() == before);
        EXPECT_EQ (tree.snapshot.get().getChildWithName (IDs::Tracks).getNumChildren(), 2);
    }

    EXPECT_TRUE (tree.copiedClip() == after);

    // Outside a batch, a change reaches the copy at once.
    tree.sample.setProperty (IDs::end, 4.0, nullptr);
    EXPECT_FLOAT_EQ (tree.copiedClip().end, 4.0f);
}
