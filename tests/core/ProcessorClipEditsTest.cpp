/*
 * Checks that each clip edit on the processor (load, remove, reset, reverse, repitch, editClip)
 * commits exactly one named undo transaction, and that undo and redo bring both the state tree's
 * clip and the track engine's clip back. Most tests follow the same order: load a sine with
 * loadAndWait, wait for the track, clear the undo history, then act and compare treeClip and
 * engineClip snapshots. Other tests cover edits that change nothing, two loads in quick
 * succession, the first sample setting the tape length, and a load that fails.
 */
#include "PatchTestSupport.h"

#include "core/ParameterIDs.h"

using namespace patch_test;

namespace
{
    using ProcessorClipEdits = PatchFixture;

    // Counts tapeLengthSetFromContent calls, so the tape-length test can show the callback fires
    // for the first sample on the tape and not for a second one.
    struct TapeLengthListener : VornakiteAudioProcessor::PatchLoadingListener
    {
        void tapeLengthSetFromContent() override { ++count; }
        int count = 0;
    };

    float tapeLengthOf (VornakiteAudioProcessor& p)
    {
        return state_test::valueOf (p, ParameterIDs::tapeLength);
    }

    /** An edited clip: every field away from what a load gives. */
    void editEverything (VornakiteAudioProcessor& p, int track)
    {
        // In the order the editClip call further down also uses: start 1, end 3, offset 1.5, pitch
        // 0.5, loop 0.25 to 1, fade in 0.3, fade out 0.4, curves 0.2 and 0.8. The transaction name
        // does not matter here, because callers clear the undo history after this edit.
        p.editClip (track, 1.0f, 3.0f, 1.5f, 0.5f, 0.25f, 1.0f, 0.3f, 0.4f, 0.2f, 0.8f, "Move Clip");
    }
} // namespace

//==============================================================================
TEST_F (ProcessorClipEdits, EachEditIsOneNamedTransactionThatUndoesAndRedoesInTreeAndEngine)
{
    // A 4-second file; the reset case expects end and sourceLoopEnd to come back to this length.
    const auto sine = writeSine (files.getChildFile ("Tone.wav"), 441.0, 4.0);

    // undoName is both the trace label and the single undo description expected after the edit;
    // check gets the tree clip from before and after the edit.
    struct Case
    {
        const char* undoName;
        std::function<void (VornakiteAudioProcessor&)> edit;
        std::function<void (const ClipState& before, const ClipState& after)> check;
    };

    // The load case expects a clip about 2 s long, the length of Other.wav, with pitch reset to 1.
    const std::vector<Case> cases{
        {"Load Sample", [&] (VornakiteAudioProcessor& p)
         { p.loadSample (1, fileLocation (files.getChildFile ("Other.wav"))); },
         [] (const ClipState&, const ClipState& a)
         { EXPECT_TRUE (a.location.path.endsWith ("Other.wav")); EXPECT_NEAR (a.end - a.start, 2.0f, 1.0e-3f); EXPECT_EQ (a.pitch, 1.0f); }},
        {"Remove Sample", [] (VornakiteAudioProcessor& p)
         { p.removeSample (1); },
         [] (const ClipState&, const ClipState& a)
         { EXPECT_EQ (a, ClipState()); }},
        {"Reset Sample Settings", [] (VornakiteAudioProcessor& p)
         { p.resetSampleSettings (1); },
         [] (const ClipState& b, const ClipState& a)
         {
             // Reset keeps the file but returns the bounds to the whole 4 s sample, pitch 1 and
             // fade-in curve 0.5.
             EXPECT_EQ (a.location, b.location);
             EXPECT_EQ (a.start, 0.0f);
             EXPECT_NEAR (a.end, 4.0f, 1.0e-3f);
             EXPECT_NEAR (a.sourceLoopEnd, 4.0f, 1.0e-3f);
             EXPECT_EQ (a.pitch, 1.0f);
             EXPECT_EQ (a.fadeInCurve, 0.5f);
         }},
        {"Reverse Clip", [] (VornakiteAudioProcessor& p)
         { p.reverseClip (1); },
         [] (const ClipState& b, const ClipState& a)
         {
             EXPECT_TRUE (a.reversed);
             // The offset is mirrored inside start..end: from editEverything, 3 - (1.5 - 1) = 2.5.
             // The fades and their curves swap sides.
             EXPECT_FLOAT_EQ (a.offset, b.end - (b.offset - b.start));
             EXPECT_EQ (a.fadeIn, b.fadeOut);
             EXPECT_EQ (a.fadeInCurve, b.fadeOutCurve);
         }},
        {"Repitch Track", [] (VornakiteAudioProcessor& p)
         { p.repitchTrack (1, 2.0f, 1.25f); },
         [] (const ClipState&, const ClipState& a)
         { EXPECT_EQ (a.pitch, 2.0f); EXPECT_EQ (a.offset, 1.25f); }},
        {"Adjust Fade In", [] (VornakiteAudioProcessor& p)
         { p.editClip (1, 1.0f, 3.0f, 1.5f, 0.5f, 0.25f, 1.0f, 0.6f, 0.4f, 0.2f, 0.8f, "Adjust Fade In"); },
         [] (const ClipState&, const ClipState& a)
         { EXPECT_FLOAT_EQ (a.fadeIn, 0.6f); }},
    };

    // The load case's lambda reads this file only when it runs, so writing it after the table is
    // built is enough.
    writeSine (files.getChildFile ("Other.wav"), 330.0, 2.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.undoName);
        // Each case starts from a new processor, so no case inherits another's clip or undo
        // history.
        processor = makeProcessor();
        auto& p = *processor;

        ASSERT_TRUE (loadAndWait (p, 1, fileLocation (sine)));
        editEverything (p, 1);
        ASSERT_TRUE (waitForTrack (p, 1));
        // After clearing, the only description left can be the one this case's edit commits.
        p.getUndoManager().clearUndoHistory();

        const auto before = treeClip (p, 1);
        c.edit (p);
        ASSERT_TRUE (waitForTrack (p, 1));
        const auto after = treeClip (p, 1);

        // The edit must change the clip, because an edit that changes nothing leaves no
        // transaction (see the test further down).
        ASSERT_NE (after, before);
        c.check (before, after);
        // Exactly one entry, with the case's name, so the edit is a single transaction.
        EXPECT_EQ (p.getUndoManager().getUndoDescriptions(), juce::StringArray (c.undoName));

        // Undo and redo rewrite the tree, and the track follows (reloading where the location changes).
        ASSERT_TRUE (p.getUndoManager().undo());
        ASSERT_TRUE (waitForTrack (p, 1));
        EXPECT_EQ (treeClip (p, 1), before) << describe (treeClip (p, 1));
        // The engine must also return to the old clip, not just the tree.
        EXPECT_EQ (engineClip (p, 1), before) << describe (engineClip (p, 1));

        ASSERT_TRUE (p.getUndoManager().redo());
        ASSERT_TRUE (waitForTrack (p, 1));
        EXPECT_EQ (treeClip (p, 1), after) << describe (treeClip (p, 1));

        auto expectedEngine = after;
        // The engine clip is compared with the display-name override cleared, since only the tree
        // side is expected to carry it.
        expectedEngine.displayNameOverride = {};
        EXPECT_EQ (engineClip (p, 1), expectedEngine) << describe (engineClip (p, 1));
    }
}

TEST_F (ProcessorClipEdits, ReversingTwiceRestoresTheClipExactly)
{
    ASSERT_TRUE (loadAndWait (*processor, 1, fileLocation (writeSine (files.getChildFile ("Tone.wav"), 441.0, 8.0))));
    processor->editClip (1, 2.0f, 6.0f, 3.0f, 1.0f, 0.5f, 4.0f, 0.25f, 0.75f, 0.1f, 0.9f, "Move Clip");
    const auto edited = treeClip (*processor, 1);

    processor->reverseClip (1);
    // Worked example with start 2, end 6, offset 3: 6 - (3 - 2) = 5. Fade in takes the old fade
    // out (0.75) and its curve (0.9).
    EXPECT_FLOAT_EQ (treeClip (*processor, 1).offset, 5.0f);
    EXPECT_FLOAT_EQ (treeClip (*processor, 1).fadeIn, 0.75f);
    EXPECT_FLOAT_EQ (treeClip (*processor, 1).fadeInCurve, 0.9f);

    processor->reverseClip (1);
    // Reversing again maps 5 back to 6 - (5 - 2) = 3 and swaps the fades back, so the clip matches
    // the edited one exactly.
    EXPECT_EQ (treeClip (*processor, 1), edited);
}

TEST_F (ProcessorClipEdits, EditsThatChangeNothingLeaveNoTransactionAndLaterEditsAreNotFiledUnderThem)
{
    ASSERT_TRUE (loadAndWait (*processor, 1, fileLocation (writeSine (files.getChildFile ("Tone.wav"), 441.0, 4.0))));
    auto& undo = processor->getUndoManager();
    undo.clearUndoHistory();

    const auto c = treeClip (*processor, 1);
    // Passes every current value back unchanged, so the edit should commit nothing.
    processor->editClip (1, c.start, c.end, c.offset, c.pitch, c.sourceLoopStart, c.sourceLoopEnd, c.fadeIn, c.fadeOut,
                         c.fadeInCurve, c.fadeOutCurve, "Move Clip");
    processor->repitchTrack (1, c.pitch, c.offset);
    // Track 2 holds no sample, so there are no settings to reset.
    processor->resetSampleSettings (2); // empty track
    processor->removeSample (3);        // already empty
    EXPECT_FALSE (undo.canUndo());

    // After a load, a new cassette does change the state, so it commits its own named transaction.
    processor->newCassette();
    ASSERT_EQ (undo.getUndoDescription(), "New Cassette");
    undo.clearUndoHistory();
    processor->newCassette(); // nothing left to reset
    EXPECT_FALSE (undo.canUndo());

    // An edit without a transaction of its own after these is not "New Cassette".
    processor->setTapeLengthMode (0, true);
    ASSERT_TRUE (undo.canUndo());
    EXPECT_NE (undo.getUndoDescription(), "New Cassette");
    // The later edit gets a description other than New Cassette and holds one action, so it was
    // not added to an earlier transaction.
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 1);
}

TEST_F (ProcessorClipEdits, UndoingRemoveSampleBringsTheEditedClipBackIntoTheEngine)
{
    auto& p = *processor;
    ASSERT_TRUE (loadAndWait (p, 1, fileLocation (writeSine (files.getChildFile ("Tone.wav"), 441.0, 4.0))));
    editEverything (p, 1);
    const auto edited = treeClip (p, 1);

    // No audio block runs between the removal and its undo.
    p.removeSample (1);
    ASSERT_TRUE (p.getUndoManager().undo());
    ASSERT_TRUE (waitForTrack (p, 1));

    EXPECT_EQ (treeClip (p, 1), edited) << describe (treeClip (p, 1));
    EXPECT_EQ (engineClip (p, 1), edited) << describe (engineClip (p, 1));

    // Redo and undo again, still without audio in between.
    ASSERT_TRUE (p.getUndoManager().redo());
    ASSERT_TRUE (p.getUndoManager().undo());
    ASSERT_TRUE (waitForTrack (p, 1));
    EXPECT_EQ (engineClip (p, 1), edited) << describe (engineClip (p, 1));
}

// Each round empties track 1 and clears history, then issues two loads; the second must win, and
// undo must return to the clip from before the first load.
TEST_F (ProcessorClipEdits, TwoQuickLoadsCommitTheSecondFromTheClipBeforeTheFirst)
{
    auto& p = *processor;
    const auto a = writeSine (files.getChildFile ("A.wav"), 441.0, 2.0);
    const auto b = writeSine (files.getChildFile ("B.wav"), 330.0, 3.0);
    auto& track = p.getTrack (1);

    for (const bool letTheFirstArrive : {false, true})
    {
        SCOPED_TRACE (letTheFirstArrive ? "first sample swapped in before the second load" : "back to back");
        // Clears the track left by the previous round, so each round starts with no sample.
        p.removeSample (1);
        ASSERT_TRUE (waitForTrack (p, 1));
        p.getUndoManager().clearUndoHistory();

        p.loadSample (1, fileLocation (a));

        if (letTheFirstArrive)
        {
            // The first sample is in use and its announcement is queued, not yet
            // delivered (one message at a time: the track announces it on the next round).
            const auto end = juce::Time::getMillisecondCounter() + 5000;
            // Renders and pumps one message per pass until the track's sample generation matches
            // its load generation, giving up after 5 s.
            while (track.getSampleLoadGeneration() != track.getLoadGeneration() && juce::Time::getMillisecondCounter() < end)
            {
                render (p);
                juce::dispatchNextMessageOnSystemQueue (true);
            }
            ASSERT_EQ (track.getSampleLoadGeneration(), track.getLoadGeneration());
        }

        // The second load carries a display name, which the track must take over.
        p.loadSample (1, fileLocation (b), juce::String ("Second"));
        ASSERT_TRUE (waitForTrack (p, 1));

        const auto clip = treeClip (p, 1);
        EXPECT_EQ (clip.location, fileLocation (b));
        EXPECT_NEAR (clip.end, 3.0f, 1.0e-3f);
        // The engine clip matches the tree clip except for the cleared display-name override.
        EXPECT_EQ (engineClip (p, 1), [&]
                   { auto e = clip; e.displayNameOverride = {}; return e; }());
        EXPECT_EQ (track.getDisplayName(), "Second");
        // Two loads yet a single Load Sample entry.
        EXPECT_EQ (p.getUndoManager().getUndoDescriptions(), juce::StringArray ("Load Sample"));

        ASSERT_TRUE (p.getUndoManager().undo());
        ASSERT_TRUE (waitForTrack (p, 1));
        // One undo clears the track entirely rather than stepping back to A.wav.
        EXPECT_EQ (treeClip (p, 1), ClipState());
        EXPECT_TRUE (track.getLocation().isEmpty());
    }
}

TEST_F (ProcessorClipEdits, FirstSampleOnAnEmptyLinearTapeSetsTheTapeLengthInsideLoadSample)
{
    auto& p = *processor;
    TapeLengthListener listener;
    p.addPatchLoadingListener (&listener);

    // Puts the tape into the mode that isLinearTapeMode reports as true, as the final undo shows.
    p.setTapeLengthMode (1, false);
    const auto lengthBefore = tapeLengthOf (p);
    p.getUndoManager().clearUndoHistory();

    ASSERT_TRUE (loadAndWait (p, 2, fileLocation (writeSine (files.getChildFile ("Long.wav"), 441.0, 5.5))));
    // The tape takes the 5.5 s length of the first sample and leaves linear mode.
    EXPECT_NEAR (tapeLengthOf (p), 5.5f, 1.0e-3f);
    EXPECT_FALSE (p.isLinearTapeMode());
    EXPECT_EQ (listener.count, 1);
    // The tape change sits inside the same Load Sample transaction, not a separate one.
    EXPECT_EQ (p.getUndoManager().getUndoDescriptions(), juce::StringArray ("Load Sample"));

    // A second sample leaves the tape as it is.
    ASSERT_TRUE (loadAndWait (p, 3, fileLocation (writeSine (files.getChildFile ("Short.wav"), 441.0, 1.0))));
    EXPECT_NEAR (tapeLengthOf (p), 5.5f, 1.0e-3f);
    EXPECT_EQ (listener.count, 1);

    // Two undos: the first removes the track 3 load, the second the track 2 load with its tape
    // change.
    ASSERT_TRUE (p.getUndoManager().undo());
    ASSERT_TRUE (p.getUndoManager().undo());
    ASSERT_TRUE (waitForTrack (p, 2));
    EXPECT_TRUE (p.getTrack (2).getLocation().isEmpty());
    EXPECT_TRUE (p.isLinearTapeMode());
    // Both the tape length and the linear mode come back to how they were before the first load.
    EXPECT_FLOAT_EQ (tapeLengthOf (p), lengthBefore);

    p.removePatchLoadingListener (&listener);
}

TEST_F (ProcessorClipEdits, AFailedLoadCommitsNothingAndOpensTheMissingSamplesPageUntilRelinked)
{
    auto& p = *processor;
    const auto good = writeSine (files.getChildFile ("Good.wav"), 441.0, 2.0);
    ASSERT_TRUE (loadAndWait (p, 1, fileLocation (good)));
    p.getUndoManager().clearUndoHistory();
    const auto before = treeClip (p, 1);

    const auto broken = files.getChildFile ("Broken.wav");
    // A file with a .wav name that holds text, so decoding it fails.
    broken.replaceWithText ("not audio");
    // loadAndWait still returns true: the wait ends, even though the load itself failed.
    ASSERT_TRUE (loadAndWait (p, 1, fileLocation (broken)));

    // The tree keeps the earlier good clip and no transaction exists.
    EXPECT_EQ (treeClip (p, 1), before);
    EXPECT_FALSE (p.getUndoManager().canUndo());
    EXPECT_EQ (p.getOverlayPage(), (int) VornakiteAudioProcessor::missingSamplesPage);

    // The tree holds a location that fails; relinking it closes the page once the sample is in.
    p.setSampleLocation (1, fileLocation (files.getChildFile ("Gone.wav")), false);
    ASSERT_TRUE (waitForTrack (p, 1));
    EXPECT_EQ (p.getOverlayPage(), (int) VornakiteAudioProcessor::missingSamplesPage);

    p.setSampleLocation (1, fileLocation (good), true);
    ASSERT_TRUE (waitForTrack (p, 1));
    // The page closes only once a sample that decodes is loaded.
    EXPECT_EQ (p.getOverlayPage(), (int) VornakiteAudioProcessor::noPage);
}
