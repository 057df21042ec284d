/*
 * Tests ClipData, which keeps the engine's TapeTrack in step with its track's Sample node in a
 * ValueTree, along with ReplaceClipStateAction and ClipState. The fixture builds a root holding a
 * Tracks node with tracks 1 and 2, each holding a default Sample node. It prepares track 1,
 * listens for its load events and points clipData at the root. Property edits on the tree then
 * show up on the track at once. Sample loads finish asynchronously, so the tests pump until a load
 * event or state appears. WAV files are written into a temporary folder that teardown puts away.
 */
#include "TrackTestSupport.h"

#include "common/Identifiers.h"
#include "engine/ClipData.h"
#include "engine/ClipState.h"
#include "engine/ReplaceClipStateAction.h"
#include "engine/recovery/RecoveredRecordings.h"

#include "support/HeldCalls.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

using namespace trackTests;

namespace
{
    // Each track gets its number and one Sample child written from a default ClipState, so count 2
    // gives tracks numbered 1 and 2.
    juce::ValueTree makeTracks (int count)
    {
        juce::ValueTree tracks (IDs::Tracks);

        for (int n = 1; n <= count; ++n)
        {
            juce::ValueTree sample (IDs::Sample);
            ClipState().writeTo (sample, nullptr);
            juce::ValueTree track (IDs::Track);
            track.setProperty (IDs::number, n, nullptr);
            track.appendChild (sample, nullptr);
            tracks.appendChild (track, nullptr);
        }

        return tracks;
    }

    class ClipDataTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            root.appendChild (makeTracks (2), nullptr);
            track.prepare (44100.0);
            track.addListener (&events);
            // The third argument is the pack stream provider, null here. The pack test initialises
            // again with one that records its requests.
            clipData.initialise (&track, &undoManager, nullptr);
            clipData.setTrackState (root);

            // createTempFile only yields an unused path; createDirectory turns that path into the
            // folder the WAVs go into.
            folder = juce::File::createTempFile ("clipdata");
            ASSERT_TRUE (folder.createDirectory());
        }

        void TearDown() override
        {
            track.removeListener (&events);
            testing_support::putAwayFolder (folder);
        }

        juce::File writeWav (const juce::String& name, int frames)
        {
            const auto file = folder.getChildFile (name);
            juce::WavAudioFormat wav;
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            // The writer is mono, 16-bit and 44100 Hz. Once the JUCE writer is created it owns the
            // stream, so the unique_ptr gives the stream up. Destroying the writer on return
            // finishes the file.
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0));
            stream.release();
            writer->writeFromAudioSampleBuffer (makeSine (1, frames, 44100.0, 220.0, 0.3f), 0, frames);
            return file;
        }

        // The node is looked up anew on each call, so tests still reach it after the Tracks node
        // has been replaced.
        juce::ValueTree sampleNode (int number) { return ClipData::findSampleNode (root.getChildWithName (IDs::Tracks), number); }

        juce::ValueTree root{"Vornakite"};
        juce::UndoManager undoManager;
        // The engine track is number 1, so only edits to track 1's Sample node should reach it.
        TapeTrack track{1};
        ClipData clipData;
        LoadEvents events;
        juce::File folder;
    };
} // namespace

TEST_F (ClipDataTest, NodeChangesReachOnlyItsOwnTrack)
{
    sampleNode (1).setProperty (IDs::start, 2.5, nullptr);
    sampleNode (1).setProperty (IDs::fadeOutCurve, "0.25", nullptr); // text, as read from XML
    sampleNode (2).setProperty (IDs::end, 7.0, nullptr);

    // The text "0.25" is read as a number. Track 2's end never reaches this track, whose end stays
    // at 0.
    EXPECT_FLOAT_EQ (track.getStart(), 2.5f);
    EXPECT_FLOAT_EQ (track.getFadeOutCurve(), 0.25f);
    EXPECT_FLOAT_EQ (track.getEnd(), 0.0f);

    // A node whose parent carries no number is nobody's clip.
    juce::ValueTree loose (IDs::Sample);
    juce::ValueTree parent ("Other");
    parent.appendChild (loose, nullptr);
    root.appendChild (parent, nullptr);
    loose.setProperty (IDs::start, 9.0, nullptr);
    EXPECT_FLOAT_EQ (track.getStart(), 2.5f);
}

TEST_F (ClipDataTest, SettersWriteTheNodeWithOrWithoutUndo)
{
    // Undo::no changes the node and the track without recording anything, so nothing can be
    // undone.
    clipData.setOffset (1.25f, ClipData::Undo::no);
    EXPECT_FALSE (undoManager.canUndo());

    // Both Undo::yes edits fall into this one transaction, so one undo reverts pitch and reversal
    // together. The offset written without undo stays at 1.25.
    undoManager.beginNewTransaction ("Edit");
    clipData.setPitch (2.0f, ClipData::Undo::yes);
    clipData.setReversed (true, ClipData::Undo::yes);

    EXPECT_DOUBLE_EQ (static_cast<double> (sampleNode (1)[IDs::offset]), 1.25);
    EXPECT_FLOAT_EQ (track.getOffset(), 1.25f);
    EXPECT_FLOAT_EQ (track.getPitch(), 2.0f);
    EXPECT_TRUE (track.isReversed());

    undoManager.undo();
    EXPECT_FLOAT_EQ (track.getPitch(), 1.0f);
    EXPECT_FALSE (track.isReversed());
    EXPECT_FLOAT_EQ (track.getOffset(), 1.25f);
}

TEST_F (ClipDataTest, ChangedLocationLoadsTheSampleAndEqualTextDoesNot)
{
    const auto file = writeWav ("kick.wav", 22050);
    const SampleLocation location (SampleLocation::file, {}, file.getFullPathName());

    track.setResetClipOnLoad (true);
    clipData.setLocation (location, ClipData::Undo::no);
    ASSERT_TRUE (pumpUntil (track, [&]
                            { return events.loaded == 1; }));
    EXPECT_EQ (track.getLocation().path, file.getFullPathName());
    EXPECT_EQ (track.getDisplayName(), "kick");
    // 22050 frames at 44100 Hz make 0.5 seconds.
    EXPECT_NEAR (track.getSampleLengthInSeconds(), 0.5f, 1.0e-4f);

    // Writing the same text again loads nothing.
    sampleNode (1).setProperty (IDs::location, location.toString() + "", nullptr);
    // The change message is sent although the value is equal, so the listener runs and must itself
    // see that the text has not changed. The started count stays at 1.
    sampleNode (1).sendPropertyChangeMessage (IDs::location);
    pumpFor (track, 100);
    EXPECT_EQ (events.started, 1);

    // Unknown schemes and garbage clear the track.
    sampleNode (1).setProperty (IDs::location, "preset://3", nullptr);
    ASSERT_TRUE (pumpUntil (track, [&]
                            { return track.getSampleLengthInSeconds() == 0.0f; }));
    // The unknown scheme reads as SampleLocation::none, and the track drops its sample.
    EXPECT_EQ (track.getLocation().scheme, SampleLocation::none);
}

TEST_F (ClipDataTest, AFileRemovedFromItsPlaceAfterItsLoadOpenedItStillLoadsWhole)
{
    // The loader is held looking for where a gone file went (at the kept
    // folder) while the node names the file and the file then leaves that
    // place, as a recording a recovery moved leaves its former one once its
    // take is named: what the load opened is still read whole.
    auto held = std::make_shared<testing_support::HeldCall>();
    // While the hold lives, the loader calls held->hold() when it looks in the kept folder for the
    // missing gone.wav. It signals entered and waits there until released is signalled.
    const RecoveredRecordings::ScopedKeptFolderHold hold ([held]
                                                          { held->hold(); });
    clipData.setLocation (SampleLocation (SampleLocation::file, {}, folder.getChildFile ("gone.wav").getFullPathName()), ClipData::Undo::no);
    ASSERT_TRUE (held->entered.wait (20000));

    const auto file = writeWav ("moved away.wav", 22050);
    // The new location is set while the first load is still held. Its file exists only until the
    // deletion on the next line.
    clipData.setLocation (SampleLocation (SampleLocation::file, {}, file.getFullPathName()), ClipData::Undo::no);
    ASSERT_TRUE (file.deleteFile());
    // Releasing only after the delete means the new location's file is gone from disk before the
    // loader goes on. Even so, the track must end up with the full half second and not flag the
    // sample as missing.
    held->released.signal();

    ASSERT_TRUE (pumpUntil (
        track, [&]
        { return !track.isLoading(); },
        20000));
    EXPECT_FALSE (track.isSampleMissing());
    EXPECT_EQ (track.getLocation().path, file.getFullPathName());
    EXPECT_NEAR (track.getSampleLengthInSeconds(), 0.5f, 1.0e-4f);
}

TEST_F (ClipDataTest, PackPathsLoseOnlyTheirLeadingSamplesFolder)
{
    juce::StringArray requested;
    // The provider records each request as pack|path and returns no stream, so every pack load
    // fails. That gives events.failed == 2 below.
    clipData.initialise (&track, &undoManager, [&] (const juce::String& pack, const juce::String& path)
                         {
        requested.add (pack + "|" + path);
        return std::unique_ptr<juce::InputStream>(); });

    clipData.loadSample ({SampleLocation::pack, "p1", "Samples/Drums/Samples/kick.wav"});
    clipData.loadSample ({SampleLocation::pack, "p1", "Drums/Samples/snare.wav"});

    // Only one leading "Samples/" is cut: "Samples/Drums/Samples/kick.wav" becomes
    // "Drums/Samples/kick.wav", and a path that does not start with it is passed as it is.
    EXPECT_EQ (requested, juce::StringArray ({"p1|Drums/Samples/kick.wav", "p1|Drums/Samples/snare.wav"}));
    ASSERT_TRUE (pumpUntil (track, [&]
                            { return events.failed == 2; }));
    EXPECT_TRUE (track.isSampleMissing());
}

TEST_F (ClipDataTest, PatchSamplesAreReadFromTheArchive)
{
    const auto wav = writeWav ("snare.wav", 4410);
    const auto archive = folder.getChildFile ("Mine.dravo");
    {
        juce::ZipFile::Builder builder;
        // The archive stores the WAV under Samples/ while the location names just "snare.wav", so
        // a patch path is read from the archive's Samples folder. 4410 frames at 44100 Hz make 0.1
        // seconds.
        builder.addFile (wav, 0, "Samples/snare.wav");
        juce::FileOutputStream out (archive);
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }

    clipData.loadSample ({SampleLocation::patch, archive.getFullPathName(), "snare.wav"});
    ASSERT_TRUE (pumpUntil (track, [&]
                            { return events.loaded == 1; }));
    EXPECT_NEAR (track.getSampleLengthInSeconds(), 0.1f, 1.0e-4f);

    clipData.loadSample ({SampleLocation::patch, archive.getFullPathName(), "Snare.wav"}); // names are case-sensitive
    ASSERT_TRUE (pumpUntil (track, [&]
                            { return events.failed == 1; }));
}

TEST_F (ClipDataTest, AddedTracksSubtreeIsAppliedInFull)
{
    auto tracks = makeTracks (1);
    auto node = ClipData::findSampleNode (tracks, 1);
    node.setProperty (IDs::start, 3.0, nullptr);
    node.setProperty (IDs::fadeIn, 0.5, nullptr);
    node.removeProperty (IDs::fadeInCurve, nullptr); // missing properties read as their defaults
    // The track's curve is set to 0.9 first, so the 0.5 read afterwards shows that the missing
    // property was applied as its default and not skipped.
    track.setFadeInCurve (0.9f);

    // Replacing the whole Tracks node, rather than changing single properties, must apply every
    // property of track 1's Sample node at once.
    root.removeChild (root.getChildWithName (IDs::Tracks), nullptr);
    root.appendChild (tracks, nullptr);

    EXPECT_FLOAT_EQ (track.getStart(), 3.0f);
    EXPECT_FLOAT_EQ (track.getFadeIn(), 0.5f);
    EXPECT_FLOAT_EQ (track.getFadeInCurve(), 0.5f);

    // A "Tracks" node without this track changes nothing.
    root.removeChild (root.getChildWithName (IDs::Tracks), nullptr);
    root.appendChild (juce::ValueTree (IDs::Tracks), nullptr);
    EXPECT_FLOAT_EQ (track.getStart(), 3.0f);
}

TEST_F (ClipDataTest, ReplaceClipStateActionUndoesAndRedoesTreeAndEngine)
{
    const auto file = writeWav ("a.wav", 44100);
    track.setResetClipOnLoad (true);
    clipData.setLocation ({SampleLocation::file, {}, file.getFullPathName()}, ClipData::Undo::no);
    ASSERT_TRUE (pumpUntil (track, [&]
                            { return events.loaded == 1; }));

    auto node = sampleNode (1);
    const auto before = ClipState::fromValueTree (node);

    auto after = before;
    after.start = 1.0f;
    after.end = 1.75f;
    after.offset = 0.5f;
    after.sourceLoopStart = 0.25f;
    after.sourceLoopEnd = 0.75f;
    after.fadeIn = 0.1f;
    after.fadeOut = 0.2f;
    after.fadeInCurve = 0.8f;
    after.fadeOutCurve = 0.1f;
    after.reversed = true;
    after.pitch = 1.5f;
    after.displayNameOverride = "Renamed";
    // Every field differs from the loaded state, so each check in expectTrack below can tell
    // before and after apart.
    ASSERT_NE (before, after);

    undoManager.beginNewTransaction ("Edit Clip");
    // JUCE's UndoManager takes ownership of the action and runs its perform at once, so node and
    // track already hold the after state before any undo.
    ASSERT_TRUE (undoManager.perform (new ReplaceClipStateAction (node, before, after)));

    const auto expectTrack = [&] (const ClipState& s)
    {
        EXPECT_EQ (ClipState::fromValueTree (node), s);
        EXPECT_FLOAT_EQ (track.getStart(), s.start);
        EXPECT_FLOAT_EQ (track.getEnd(), s.end);
        EXPECT_FLOAT_EQ (track.getOffset(), s.offset);
        EXPECT_FLOAT_EQ (track.getSourceLoopStart(), s.sourceLoopStart);
        EXPECT_FLOAT_EQ (track.getSourceLoopEnd(), s.sourceLoopEnd);
        EXPECT_FLOAT_EQ (track.getFadeIn(), s.fadeIn);
        EXPECT_FLOAT_EQ (track.getFadeOut(), s.fadeOut);
        EXPECT_FLOAT_EQ (track.getFadeInCurve(), s.fadeInCurve);
        EXPECT_FLOAT_EQ (track.getFadeOutCurve(), s.fadeOutCurve);
        EXPECT_EQ (track.isReversed(), s.reversed);
        EXPECT_FLOAT_EQ (track.getPitch(), s.pitch);
        // Locations are compared through their text form.
        EXPECT_EQ (track.getLocation().toString(), s.location.toString());
    };

    expectTrack (after);
    EXPECT_EQ (node[IDs::displayNameOverride].toString(), "Renamed");

    undoManager.undo();
    expectTrack (before);
    EXPECT_EQ (node[IDs::displayNameOverride].toString(), "");

    undoManager.redo();
    expectTrack (after);

    // Undoing a load brings the previous (empty) location back to the track.
    undoManager.beginNewTransaction ("Remove Sample");
    auto removed = after;
    removed.location = SampleLocation::makeEmpty();
    // The emptied location makes the track drop its sample. The wait for length 0 shows the clear
    // has happened before the undo.
    undoManager.perform (new ReplaceClipStateAction (node, after, removed));
    ASSERT_TRUE (pumpUntil (track, [&]
                            { return track.getSampleLengthInSeconds() == 0.0f; }));

    undoManager.undo();
    // Undo restores the 44100-frame file of one second, which loads asynchronously. The test waits
    // for a length above 0.9 s with no load running.
    ASSERT_TRUE (pumpUntil (track, [&]
                            { return track.getSampleLengthInSeconds() > 0.9f && !track.isLoading(); }));
    EXPECT_EQ (track.getLocation().path, file.getFullPathName());
}

TEST_F (ClipDataTest, UndoingAReplacementLeavesTheNodeExactlyAsItWas)
{
    // A clip as a restored state holds it: no loop region, no name override.
    auto node = sampleNode (2);
    node.setProperty (IDs::end, 2.0, nullptr);
    // The three properties are removed, so the node holds no loop region and no name override,
    // only defaults read in their place.
    for (const auto* property : {&IDs::sourceLoopStart, &IDs::sourceLoopEnd, &IDs::displayNameOverride})
        node.removeProperty (*property, nullptr);

    // createCopy takes a deep copy for the comparison after undo. isEquivalentTo compares
    // properties and children, so undo must remove the properties the replacement added rather
    // than leave them at default values.
    const auto asItWas = node.createCopy();
    const auto before = ClipState::fromValueTree (node);
    auto after = ClipState();
    after.displayNameOverride = "Kick";

    undoManager.beginNewTransaction ("New Cassette");
    ASSERT_TRUE (undoManager.perform (new ReplaceClipStateAction (node, before, after)));
    EXPECT_EQ (ClipState::fromValueTree (node), after);

    undoManager.undo();
    EXPECT_TRUE (node.isEquivalentTo (asItWas)) << node.toXmlString() << asItWas.toXmlString();

    undoManager.redo();
    EXPECT_EQ (ClipState::fromValueTree (node), after);
}

TEST (ClipState, ReadsDefaultsAndComparesEveryField)
{
    juce::ValueTree node (IDs::Sample);
    EXPECT_EQ (ClipState::fromValueTree (node), ClipState());
    // An invalid tree reads the same as an empty Sample node: every field at its default.
    EXPECT_EQ (ClipState::fromValueTree (juce::ValueTree()), ClipState());
    EXPECT_FLOAT_EQ (ClipState::fromValueTree (node).fadeInCurve, 0.5f);
    EXPECT_FLOAT_EQ (ClipState::fromValueTree (node).pitch, 1.0f);

    ClipState a;
    a.location = {SampleLocation::file, {}, "/a.wav", juce::Time (5)};
    auto b = a;
    EXPECT_EQ (a, b);
    // The location's modification time is part of equality, so two states that differ only by it
    // are unequal.
    b.location.modificationTime = juce::Time (6);
    EXPECT_NE (a, b);
    b = a;
    b.displayNameOverride = "x";
    EXPECT_NE (a, b);
    b = a;
    // With a NaN start the state compares unequal even to itself, so start is compared as a plain
    // float with no special case for NaN.
    b.start = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE (b, b);
}
