/*
 * Exercises the missing-samples page: its rows and layout while tracks 2 and 4 point at absent
 * samples, and relinking through a chosen cassette archive, pack file or plain audio file,
 * together with undo, redo and removal. The fixture builds the page on the processor and writes a
 * one-second sine. loadWithMissing sets up the missing tracks with clip edits and an empty undo
 * history, then updates the rows. Tests call handleChosenFile directly with the chosen file and a
 * label, then pump until loads settle. The last two tests compare the tree's clip with the
 * engine's and with what track 1 plays, down to its decoded sample and the pitch it renders.
 */
#include "core/PatchTestSupport.h"

#include "common/DataFolders.h"
#include "common/SharedConstants.h"
#include "library/DravoPackWriter.h"
#include "library/PackScramble.h"
#include "views/MissingSamplesComponent.h"
#include "widgets/EditorDefaultLookAndFeel.h"
#include "widgets/GUIAssets.h"

#include "editor/EditorTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace patch_test;

namespace
{
    // Both the stem of the pack's file name and the id used in pack locations.
    const juce::String packID ("FixturePack");

    // A pack holding the one sample as Pad.wav, its data passed through PackScramble as it is
    // written; the parent folder is created before writeTo, and failed assertions return from this
    // helper only.
    void writePack (const juce::File& packFile, const juce::File& sample)
    {
        DravoPackWriter writer (2, [] (void* data, size_t size)
                                { PackScramble::apply (data, size); });
        writer.addManifest ({"Fixture Pack", "1.0.0", "Halvenmoor", {}});
        juce::MemoryBlock bytes;
        ASSERT_TRUE (sample.loadFileAsData (bytes));
        writer.addSample ("Pad.wav", bytes);
        ASSERT_TRUE (packFile.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (writer.writeTo (packFile).wasOk());
    }

    // The sample goes in twice, at entry and under Elsewhere with the same file name, so a match
    // has to come from the entry's folder. The old file is deleted first because a
    // juce::FileOutputStream on an existing file appends to it.
    void writeCassette (const juce::File& cassette, const juce::File& sample, const juce::String& entry)
    {
        juce::ZipFile::Builder builder;
        builder.addFile (sample, 0, entry);
        builder.addFile (sample, 0, "Elsewhere/" + entry.fromLastOccurrenceOf ("/", false, false));
        cassette.deleteFile();
        juce::FileOutputStream out (cassette);
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }

    /** Tracks 1 and 3 hold files that exist; 2 and 4 point at samples that are gone. */
    struct MissingSamplesTest : PatchFixture
    {
        EditorDefaultLookAndFeel::Scope fonts;
        // GUI assets come from this archive for as long as the fixture lives.
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};
        std::unique_ptr<MissingSamplesComponent> page;
        juce::File sine;

        void SetUp() override
        {
            PatchFixture::SetUp();
            // A one-second 441 Hz sine that tracks 1 and 3 load; its folder is the detail their
            // rows show.
            sine = writeSine (files.getChildFile ("present/kick.wav"), 441.0, 1.0);
            page = std::make_unique<MissingSamplesComponent> (*processor);
        }

        void TearDown() override
        {
            page.reset();
            PatchFixture::TearDown();
        }

        /** Puts the missing locations in place as a restored state would, with a clip edit on each. */
        void loadWithMissing (const SampleLocation& missing)
        {
            auto& p = *processor;
            ASSERT_TRUE (loadAndWait (p, 1, fileLocation (sine)));
            ASSERT_TRUE (loadAndWait (p, 3, fileLocation (sine)));

            // Each clip is edited without undo before its location changes, so expectEditsKept can
            // later tell that a relink kept fade-in 0.25 and end 0.75.
            for (int t : {2, 4})
            {
                p.getClipData (t).setFadeIn (0.25f, ClipData::Undo::no);
                p.getClipData (t).setEnd (0.75f, ClipData::Undo::no);
                p.setSampleLocation (t, missing, false);
                ASSERT_TRUE (waitForTrack (p, t));
                ASSERT_TRUE (p.getTrack (t).isSampleMissing()) << t;
            }

            // Emptied so that later canUndo and getUndoDescription checks see only steps made by
            // the page.
            p.getUndoManager().clearUndoHistory();
            page->updateRows();
        }

        // Being found is not enough while a reload is still running, so both conditions are
        // required for both tracks.
        bool waitUntilFound()
        {
            return pumpUntil (
                *processor, [this]
                { return !processor->getTrack (2).isSampleMissing() && !processor->getTrack (4).isSampleMissing() && !processor->getTrack (2).isLoading() && !processor->getTrack (4).isLoading(); },
                10000);
        }

        // Checks the track and the tree's clip alike, so a relink that reset either one is caught.
        void expectEditsKept()
        {
            for (int t : {2, 4})
            {
                EXPECT_FLOAT_EQ (processor->getTrack (t).getFadeIn(), 0.25f) << t;
                EXPECT_FLOAT_EQ (processor->getTrack (t).getEnd(), 0.75f) << t;
                EXPECT_FLOAT_EQ (treeClip (*processor, t).fadeIn, 0.25f) << t;
            }
        }

        void press (HMButton& button)
        {
            const auto centre = button.getLocalBounds().getCentre().toFloat();
            button.mouseDown (editor_testing::mouseAt (button, centre));
            button.mouseUp (editor_testing::mouseAt (button, centre));
        }

        /** A processor and a page of their own, with a dry tape (no motion, noise or lag). */
        void startAfresh()
        {
            // The old page is destroyed before the processor it was built on is replaced; the tape
            // effects are then zeroed so the rendered sine keeps its level and pitch for the RMS
            // and frequency checks.
            page.reset();
            processor = makeProcessor();
            page = std::make_unique<MissingSamplesComponent> (*processor);

            for (const char* id : {"wobble", "wow", "flutter", "drift", "noise_level", "dropouts", "tape_lag", "tape_type"})
                state_test::setValue (*processor, id, 0.0f);
        }

        /** Plays the tape from `from` seconds as the PLAY key does and gives a
            quarter of a second of track 1's own output, then stops the tape. */
        juce::AudioBuffer<float> playTrackOne (float from)
        {
            // The locator is taken up by one short render before play is requested; eight host
            // blocks are then rendered and dropped before the quarter second is kept.
            auto& p = *processor;
            auto& transport = p.getTransport();
            transport.locatorTriggered (from);
            render (p, 32);
            transport.requestPlay (true);

            for (int i = 0; i < 8; ++i)
                render (p, hostBlock);

            constexpr int blocks = 24;
            juce::AudioBuffer<float> out (1, blocks * hostBlock);

            for (int b = 0; b < blocks; ++b)
            {
                render (p, hostBlock);
                // Channel 2 of the fixture's buffer is taken as track 1's own output.
                out.copyFrom (0, b * hostBlock, buffer, 2, 0, hostBlock);
            }

            // Stop is held for one block and then released, so the next step starts from a stopped
            // tape.
            transport.setStopHeld (true);
            render (p, hostBlock);
            transport.setStopHeld (false);
            render (p, hostBlock);
            return out;
        }

        /** The sample a reader plays is the file's audio, every frame of every channel. */
        static void expectSampleOfFile (const SampleReader& reader, const juce::File& file)
        {
            // The file is decoded independently and compared frame by frame; the worst difference
            // must stay within 1e-4, so the reader holds this whole file and not another one or a
            // part of it.
            const auto& sample = reader.getSample();
            ASSERT_NE (sample, nullptr);

            juce::WavAudioFormat wav;
            // With true, the reader deletes the stream if the WAV cannot be opened.
            std::unique_ptr<juce::AudioFormatReader> source (wav.createReaderFor (file.createInputStream().release(), true));
            ASSERT_NE (source, nullptr) << file.getFullPathName();
            juce::AudioBuffer<float> expected ((int) source->numChannels, (int) source->lengthInSamples);
            ASSERT_TRUE (source->read (&expected, 0, expected.getNumSamples(), 0, true, true));

            EXPECT_EQ (sample->sampleRate, source->sampleRate);
            ASSERT_EQ (sample->buffer.getNumChannels(), expected.getNumChannels());
            ASSERT_EQ (sample->buffer.getNumSamples(), expected.getNumSamples());
            float worst = 0.0f;

            for (int ch = 0; ch < expected.getNumChannels(); ++ch)
                for (int i = 0; i < expected.getNumSamples(); ++i)
                    worst = juce::jmax (worst, std::abs (sample->buffer.getSample (ch, i) - expected.getSample (ch, i)));

            EXPECT_LE (worst, 1.0e-4f) << file.getFullPathName();
        }
    };
} // namespace

// Every track has a row. Present ones are dimmed to alpha 0.5 and show no Find or Remove, and the
// detail is the sample's folder. Positions pin the layout, and hitTest takes clicks only above y
// 405.
TEST_F (MissingSamplesTest, RowsShowEveryTrackWithButtonsOnlyForTheMissingOnes)
{
    const auto gone = files.getChildFile ("gone/snare.wav");
    loadWithMissing (fileLocation (gone));

    struct Row
    {
        int track;
        juce::String name, detail;
        bool missing;
    };
    const Row rows[] = {
        {1, "kick.wav", sine.getParentDirectory().getFullPathName(), false},
        {2, "snare.wav", gone.getParentDirectory().getFullPathName(), true},
        {3, "kick.wav", sine.getParentDirectory().getFullPathName(), false},
        {4, "snare.wav", gone.getParentDirectory().getFullPathName(), true},
    };

    for (const auto& r : rows)
    {
        EXPECT_EQ (page->getNumberLabel (r.track).getText(), juce::String (r.track));
        EXPECT_EQ (page->getNameLabel (r.track).getText(), r.name) << r.track;
        EXPECT_EQ (page->getDetailLabel (r.track).getText(), r.detail) << r.track;
        EXPECT_EQ (page->getFindButton (r.track).isVisible(), r.missing) << r.track;
        EXPECT_EQ (page->getRemoveButton (r.track).isVisible(), r.missing) << r.track;

        for (auto* label : {&page->getNumberLabel (r.track), &page->getNameLabel (r.track), &page->getDetailLabel (r.track)})
            EXPECT_NEAR (label->getAlpha(), r.missing ? 1.0f : 0.5f, 0.01f) << r.track;
    }

    EXPECT_EQ (page->getFindButton (2).getPosition(), juce::Point<int> (758, 184));
    EXPECT_EQ (page->getRemoveButton (4).getPosition(), juce::Point<int> (835, 264));
    EXPECT_EQ (page->getCloseButton().getPosition(), juce::Point<int> (758, 312));
    EXPECT_LE (page->getFindButton (1).getWidth(), 75);
    EXPECT_LE (page->getRemoveButton (1).getWidth(), 75);

    // Only the upper part takes clicks.
    EXPECT_TRUE (page->hitTest (10, 404));
    EXPECT_FALSE (page->hitTest (10, 405));
}

// A patch location names the cassette file as its base and the sample path inside it. One cassette
// chosen under row 1's label relinks tracks 2 and 4. The new location names kick.wav, not
// Samples/kick.wav, so the path is taken relative to the cassette's Samples folder.
TEST_F (MissingSamplesTest, ACassetteRelinksEveryMissingCassetteSampleFromAnyRowWithoutAnUndoStep)
{
    loadWithMissing (SampleLocation (SampleLocation::patch, files.getChildFile ("old/Lost.cassette").getFullPathName(), "kick.wav"));
    ASSERT_EQ (processor->getOverlayPage(), (int) VornakiteAudioProcessor::missingSamplesPage);

    const auto cassette = files.getChildFile ("found/Found.cassette");
    ASSERT_TRUE (cassette.getParentDirectory().createDirectory().wasOk());
    writeCassette (cassette, sine, "Samples/kick.wav");

    page->handleChosenFile (cassette, "Find 1");
    ASSERT_TRUE (waitUntilFound());

    for (int t : {2, 4})
        EXPECT_EQ (treeClip (*processor, t).location.toString(), "patch://" + cassette.getFullPathName() + "/kick.wav") << t;

    expectEditsKept();
    // The relink makes no undo step, and the page remembers the cassette's folder as the next
    // place to search.
    EXPECT_FALSE (processor->getUndoManager().canUndo());
    EXPECT_EQ (page->getLastSearchFolder(), cassette.getParentDirectory());
    EXPECT_FALSE (page->getFindButton (2).isVisible());
    EXPECT_NE (processor->getOverlayPage(), (int) VornakiteAudioProcessor::missingSamplesPage); // the last load closed the page
}

TEST_F (MissingSamplesTest, ACassetteMatchesOnlyItsSamplesFolder)
{
    loadWithMissing (SampleLocation (SampleLocation::patch, files.getChildFile ("old/Lost.cassette").getFullPathName(), "kick.wav"));
    const auto cassette = files.getChildFile ("Other.cassette");
    // This cassette holds kick.wav only under Loops and Elsewhere, neither of them Samples, so
    // track 2 stays missing with its old base.
    writeCassette (cassette, sine, "Loops/kick.wav");

    page->handleChosenFile (cassette, "Find 2");
    EXPECT_EQ (treeClip (*processor, 2).location.base, files.getChildFile ("old/Lost.cassette").getFullPathName());
    EXPECT_TRUE (processor->getTrack (2).isSampleMissing());

    // Not a file, or none chosen: nothing changes, not even the start folder.
    const auto folder = page->getLastSearchFolder();
    page->handleChosenFile (files.getChildFile ("nothing.cassette"), "Find 2");
    page->handleChosenFile ({}, "Find 2");
    EXPECT_EQ (page->getLastSearchFolder(), folder);
}

TEST_F (MissingSamplesTest, APackIsAddedToTheSearchFoldersOnceThenItsSamplesReloadWithEditsKept)
{
    // The pack file carries the pack id as its name, in a folder not yet among the search folders.
    const auto packFile = files.getChildFile ("my packs/" + packID + packFileExtension);
    writePack (packFile, writeSine (files.getChildFile ("src/Pad.wav"), 220.0, 1.0));
    loadWithMissing (SampleLocation (SampleLocation::pack, packID, "Pad"));

    const auto pathsBefore = Preferences::getInstance()->getSearchPath().getNumPaths();
    page->handleChosenFile (packFile, "Find 4");
    // The id stays pending while the pack's samples reload and is cleared once they are found.
    EXPECT_EQ (page->getPendingPackID(), std::optional<juce::String> (packID));

    const auto searchPath = Preferences::getInstance()->getSearchPath();
    // The pack's folder is added to the search path once; the repeat at the end leaves the count
    // at one more than before.
    EXPECT_EQ (searchPath.getNumPaths(), pathsBefore + 1);
    EXPECT_TRUE (searchPath.toString().contains (packFile.getParentDirectory().getFullPathName()));

    ASSERT_TRUE (waitUntilFound());
    EXPECT_FALSE (page->getPendingPackID().has_value());
    expectEditsKept();
    EXPECT_FALSE (processor->getUndoManager().canUndo());
    // Pack locations are kept by id and sample name, not by the file that was chosen.
    EXPECT_EQ (treeClip (*processor, 2).location.toString(), "pack://" + packID + "/Pad");

    // The same folder again: the search folders stay as they are.
    page->handleChosenFile (packFile, "Find 2");
    EXPECT_EQ (Preferences::getInstance()->getSearchPath().getNumPaths(), pathsBefore + 1);
}

TEST_F (MissingSamplesTest, APackAlreadyInTheSearchFoldersLeavesThePreferencesUnwritten)
{
    // The shared data folder is already searched, so choosing a pack there writes no search path
    // into the preferences file.
    const auto packFile = DataFolders::getSharedDataFolder().getChildFile (packID + packFileExtension);
    writePack (packFile, writeSine (files.getChildFile ("src/Pad.wav"), 220.0, 1.0));
    loadWithMissing (SampleLocation (SampleLocation::pack, packID, "Pad"));

    page->handleChosenFile (packFile, "Find 2");
    ASSERT_TRUE (waitUntilFound());
    EXPECT_FALSE (DataFolders::getPreferencesFile().loadFileAsString().contains ("name=\"path\""));
}

// A transaction holding an edit is left open before the find. The relink becomes its own Load
// Sample step and leaves the current transaction empty, and undoing it alone restores the old path
// while openEdit stays.
TEST_F (MissingSamplesTest, AFileRelinksItsRowCanonicallyAsOneUndoStepRemoveAndClose)
{
    loadWithMissing (fileLocation (files.getChildFile ("gone/snare.wav")));
    auto& undo = processor->getUndoManager();
    undo.beginNewTransaction ("Something Open");
    processor->getParameterTree().state.setProperty ("openEdit", 1, &undo);

    const auto found = writeSine (files.getChildFile ("found/snare.wav"), 330.0, 1.0);
    page->handleChosenFile (found, "Find 2");
    ASSERT_TRUE (waitForTrack (*processor, 2));

    // The stored location is canonical: file scheme, empty base and the found file's full path.
    // Only track 2 is relinked, since a plain file serves only its own row.
    const auto location = treeClip (*processor, 2).location;
    EXPECT_EQ (location.scheme, (int) SampleLocation::file);
    EXPECT_EQ (location.base, juce::String());
    EXPECT_EQ (location.path, found.getFullPathName());
    EXPECT_FALSE (processor->getTrack (2).isSampleMissing());
    EXPECT_TRUE (processor->getTrack (4).isSampleMissing());
    EXPECT_EQ (processor->getUndoManager().getUndoDescription(), "Load Sample");
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 0);

    // Undone alone, the relink leaves the open edit in place.
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (treeClip (*processor, 2).location.path, files.getChildFile ("gone/snare.wav").getFullPathName());
    EXPECT_TRUE (processor->getParameterTree().state.hasProperty ("openEdit"));
    ASSERT_TRUE (undo.redo());
    ASSERT_TRUE (waitForTrack (*processor, 2));

    // Remove takes track 4's sample away as its own step.
    press (page->getRemoveButton (4));
    EXPECT_EQ (processor->getUndoManager().getUndoDescription(), "Remove Sample");
    EXPECT_TRUE (treeClip (*processor, 4).location.isEmpty());

    // The page is shown again so that Close has something to close.
    processor->showModalPage (VornakiteAudioProcessor::missingSamplesPage);
    ASSERT_EQ (processor->getOverlayPage(), (int) VornakiteAudioProcessor::missingSamplesPage);
    press (page->getCloseButton());
    EXPECT_NE (processor->getOverlayPage(), (int) VornakiteAudioProcessor::missingSamplesPage);
}

// After a choice that fails to load, Find of a good file must bring back the clip the tree held
// and make the track play it, through undo, redo and a removal undone. Each case reloads the first
// file and makes the same edit, so all cases start alike.
TEST_F (MissingSamplesTest, AFindAfterAFailedChoiceLoadsTheFoundFileWithTheClipTheTreeHolds)
{
    auto& p = *processor;
    auto& track = p.getTrack (1);
    auto& undo = p.getUndoManager();
    const auto first = writeSine (files.getChildFile ("first/Pad.wav"), 220.0, 5.0);
    const auto chosen = files.getChildFile ("chosen/Bell.wav");

    // What the track plays, published for the audio thread, is the tree's clip.
    const auto expectPlaysTheTree = [&] (const char* step)
    {
        SCOPED_TRACE (step);
        ASSERT_TRUE (waitForTrack (p, 1));
        auto tree = treeClip (p, 1);
        tree.displayNameOverride = {};
        EXPECT_FALSE (track.isSampleMissing());
        EXPECT_EQ (engineClip (p, 1), tree) << describe (engineClip (p, 1)) << " / " << describe (tree);

        const auto played = track.getPlayedClip();
        EXPECT_EQ (played.start, tree.start);
        EXPECT_EQ (played.end, tree.end);
        EXPECT_EQ (played.fadeIn, tree.fadeIn);
        EXPECT_EQ (played.fadeOut, tree.fadeOut);
        EXPECT_EQ (played.reader.getPitch(), tree.pitch);
    };

    struct Case
    {
        const char* name;
        bool chosenIsText; // a file that is there but is not audio; otherwise deleted since it was listed
        std::function<juce::File()> find;
    };

    // The last case makes the failed choice a text file instead of a deleted one; the third finds
    // the very file the tree names.
    const std::vector<Case> cases{
        {"another file", false, [&]
         { return writeSine (files.getChildFile ("other/Pluck.wav"), 330.0, 6.0); }},
        {"the chosen file put back", false, [&]
         { return writeSine (chosen, 440.0, 6.0); }},
        {"the file the tree names", false, [&]
         { return first; }},
        {"another file after one that is not audio", true, [&]
         { return writeSine (files.getChildFile ("other/Pluck.wav"), 330.0, 6.0); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Deleted on each pass, so the failed choice is a missing file unless the case writes text
        // to it.
        chosen.deleteFile();
        ASSERT_TRUE (loadAndWait (p, 1, fileLocation (first)));
        // The edit sets, among others, start 1.0 and pitch 1.5, which the removal check below
        // reads back.
        p.editClip (1, 1.0f, 4.0f, 1.0f, 1.5f, 0.0f, 5.0f, 0.2f, 0.2f, 0.3f, 0.7f, "Move Clip");
        const auto edited = treeClip (p, 1);
        undo.clearUndoHistory();

        if (c.chosenIsText)
        {
            ASSERT_TRUE (chosen.replaceWithText ("not audio"));
        }

        // The failed choice commits nothing and leaves the clip the tree holds on the track.
        ASSERT_TRUE (loadAndWait (p, 1, fileLocation (chosen)));
        // loadAndWait returns true once the load ends, even for this failing one.
        ASSERT_TRUE (track.isSampleMissing());
        EXPECT_EQ (treeClip (p, 1), edited);
        EXPECT_FALSE (undo.canUndo());
        // The engine keeps the edited clip but names the chosen file, so its location is swapped
        // for the tree's before comparing.
        auto kept = engineClip (p, 1);
        kept.location = edited.location;
        EXPECT_EQ (kept, edited) << describe (kept);

        page->updateRows();
        ASSERT_TRUE (page->getFindButton (1).isVisible());
        const auto found = c.find();
        page->handleChosenFile (found, "Find 1");
        expectPlaysTheTree ("found");
        EXPECT_EQ (treeClip (p, 1).location.path, found.getFullPathName());

        // Apart from its location, the found clip is the edited one.
        auto held = treeClip (p, 1);
        held.location = edited.location;
        EXPECT_EQ (held, edited) << describe (held);

        // Undo, redo and a removal undone reach the track whole as well.
        if (undo.canUndo())
        {
            // Undo is tried only when the Find made a step; finding the file the tree already
            // names can leave none.
            ASSERT_TRUE (undo.undo());
            expectPlaysTheTree ("found, undone");
            EXPECT_EQ (treeClip (p, 1), edited);
            ASSERT_TRUE (undo.redo());
            expectPlaysTheTree ("found, redone");
        }

        // Removed and undone, the clip comes back with its edits; the final removal leaves the
        // track empty for the next case's load.
        p.removeSample (1);
        ASSERT_TRUE (waitForTrack (p, 1));
        ASSERT_TRUE (undo.undo());
        expectPlaysTheTree ("removal undone");
        EXPECT_EQ (treeClip (p, 1).start, 1.0f);
        EXPECT_EQ (treeClip (p, 1).pitch, 1.5f);

        p.removeSample (1);
        ASSERT_TRUE (waitForTrack (p, 1));
    }

    // Remove on the page right after a failed choice, undone: the clip the tree held comes back whole.
    chosen.deleteFile();
    ASSERT_TRUE (loadAndWait (p, 1, fileLocation (first)));
    p.editClip (1, 1.0f, 4.0f, 1.0f, 1.5f, 0.0f, 5.0f, 0.2f, 0.2f, 0.3f, 0.7f, "Move Clip");
    const auto edited = treeClip (p, 1);
    // This load fails because chosen was deleted just above.
    ASSERT_TRUE (loadAndWait (p, 1, fileLocation (chosen)));
    page->updateRows();
    press (page->getRemoveButton (1));
    ASSERT_TRUE (waitForTrack (p, 1));
    // Remove right after the failed choice leaves the default clip in the tree; its undo must
    // restore the edited clip, and do so again after a redo.
    EXPECT_EQ (treeClip (p, 1), ClipState());

    ASSERT_TRUE (undo.undo());
    expectPlaysTheTree ("removal after a failed choice, undone");
    EXPECT_EQ (treeClip (p, 1), edited);
    ASSERT_TRUE (undo.redo());
    ASSERT_TRUE (undo.undo());
    expectPlaysTheTree ("redone and undone again");
    EXPECT_EQ (treeClip (p, 1), edited);
}

// Three ways a listed file can fail to load, each run on a fresh processor in its own folder. The
// trimmed clip must sound at every step: before and after the failure, after Find, and after undo
// and redo. This is checked by the sample it reads and by the pitch it renders.
TEST_F (MissingSamplesTest, AFailedChoicePlaysTheTreesTrimmedClipUntilFindAndThroughUndoAndRedo)
{
    // As a musician met it: track 1's clip trimmed on the lane (2.009 s to
    // 10 s, a fade-in of 1 s) on a 12.7 s tape, then a sample chosen from the
    // track's menu that fails to load, in each way a listed file can fail.
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& listed)> spoil;
    };

    const std::vector<Case> cases{
        {"a file deleted after the menu listed it", [] (const juce::File& listed)
         { ASSERT_TRUE (listed.deleteFile()); }},
        {"a file that cannot be read", [] (const juce::File& listed)
         {
             // Mode 0 takes away every permission; the last assertion checks that the file cannot
             // be opened either way.
             ASSERT_EQ (::chmod (listed.getFullPathName().toRawUTF8(), 0), 0);

             // The super-user reads past any permission: a name that cannot
             // be opened by anyone (a link to itself) stands in for it.
             if (geteuid() == 0)
             {
                 ASSERT_TRUE (listed.deleteFile());
                 // A link naming itself cannot be resolved by open, whoever calls it.
                 ASSERT_EQ (::symlink (listed.getFullPathName().toRawUTF8(), listed.getFullPathName().toRawUTF8()), 0);
             }

             ASSERT_TRUE (listed.createInputStream() == nullptr);
         }},
        {"a file that is not audio", [] (const juce::File& listed)
         { ASSERT_TRUE (listed.replaceWithText ("not audio")); }},
    };

    // The index names a folder for each case, so no case sees another case's files.
    for (size_t index = 0; index < cases.size(); ++index)
    {
        const auto& c = cases[index];
        SCOPED_TRACE (c.name);
        startAfresh();
        auto& p = *processor;
        auto& track = p.getTrack (1);
        auto& undo = p.getUndoManager();
        const auto folder = files.getChildFile ("case " + juce::String (index));
        const auto first = writeSine (folder.getChildFile ("first/Pad.wav"), 220.0, 12.7);
        const auto listed = writeSine (folder.getChildFile ("chosen/Bell.wav"), 880.0, 3.0);
        const auto found = writeSine (folder.getChildFile ("found/Pluck.wav"), 330.0, 13.0);

        // Track 1 plays, at every step, the clip the tree holds: its times
        // and fades, its sample (the file the tree names, whole), and that
        // sample is what the tape sounds there.
        const auto expectPlaysTheTree = [&] (const char* step, const juce::File& named, double hz)
        {
            SCOPED_TRACE (step);
            ASSERT_TRUE (waitForTrack (p, 1));
            auto tree = treeClip (p, 1);
            tree.displayNameOverride = {};
            EXPECT_EQ (tree.location.path, named.getFullPathName());

            // A failed choice leaves the track naming the chosen file, for the page to find.
            auto engine = engineClip (p, 1);

            if (track.isSampleMissing())
                engine.location = tree.location;

            EXPECT_EQ (engine, tree) << describe (engine) << " / " << describe (tree);

            const auto played = track.getPlayedClip();
            EXPECT_EQ (played.start, tree.start);
            EXPECT_EQ (played.end, tree.end);
            EXPECT_EQ (played.offset, tree.offset);
            EXPECT_EQ (played.fadeIn, tree.fadeIn);
            EXPECT_EQ (played.fadeOut, tree.fadeOut);
            EXPECT_EQ (played.fadeInCurve, tree.fadeInCurve);
            EXPECT_EQ (played.fadeOutCurve, tree.fadeOutCurve);
            expectSampleOfFile (played.reader, named);

            // Playing from 4 s lands inside the 2.009 to 10 s clip and past its 1 s fade-in, which
            // ends near 3.01 s, so a full-level sine is measured; 2 % of 220 Hz allows 4.4 Hz
            // either way.
            const auto out = playTrackOne (4.0f);
            EXPECT_GT (out.getRMSLevel (0, 0, out.getNumSamples()), 0.05f);
            EXPECT_NEAR (measureFrequency (out.getReadPointer (0), out.getNumSamples(), sampleRate), hz, hz * 0.02);
        };

        ASSERT_TRUE (loadAndWait (p, 1, fileLocation (first)));
        // The tape length follows the 12.7 s sample.
        EXPECT_NEAR (p.getTransport().getTapeLength(), 12.7f, 1.0e-3f);
        p.editClip (1, 2.009f, 10.0f, 0.0f, 1.0f, 0.0f, 12.7f, 1.0f, 0.0f, 0.5f, 0.5f, "Move Clip Start");
        const auto trimmed = treeClip (p, 1);
        ASSERT_EQ (trimmed.start, 2.009f);
        ASSERT_EQ (trimmed.fadeIn, 1.0f);
        expectPlaysTheTree ("trimmed", first, 220.0);
        // Cleared after the trim, so undo later reaches only the Find.
        undo.clearUndoHistory();

        // The choice fails: the tree and the host's copy keep the trimmed
        // clip, no step is made, and the page offers to find the chosen file.
        c.spoil (listed);
        p.loadSample (1, fileLocation (listed));
        ASSERT_TRUE (waitForTrack (p, 1));
        ASSERT_TRUE (track.isSampleMissing());
        // The track names the listed file while the tree keeps the trimmed clip of first; the page
        // opens by itself and its row shows the listed file's name.
        EXPECT_EQ (track.getLocation().path, listed.getFullPathName());
        EXPECT_EQ (treeClip (p, 1), trimmed);
        EXPECT_FALSE (undo.canUndo());
        EXPECT_EQ (p.getOverlayPage(), (int) VornakiteAudioProcessor::missingSamplesPage);
        page->updateRows();
        EXPECT_TRUE (page->getFindButton (1).isVisible());
        EXPECT_EQ (page->getNameLabel (1).getText(), listed.getFileName());
        expectPlaysTheTree ("after the failed choice", first, 220.0);

        // Find of a good file: one step, the trimmed clip with its sample.
        page->handleChosenFile (found, "Find 1");
        expectPlaysTheTree ("after Find", found, 330.0);
        EXPECT_FALSE (track.isSampleMissing());
        // Apart from its location, the found clip keeps every trimmed value.
        auto foundClip = treeClip (p, 1);
        foundClip.location = trimmed.location;
        EXPECT_EQ (foundClip, trimmed) << describe (foundClip);
        EXPECT_EQ (undo.getUndoDescription(), "Load Sample");

        // Undo goes back to first at 220 Hz with the trimmed clip; redo returns to found at 330
        // Hz.
        ASSERT_TRUE (undo.undo());
        expectPlaysTheTree ("after UNDO", first, 220.0);
        EXPECT_EQ (treeClip (p, 1), trimmed);

        ASSERT_TRUE (undo.redo());
        expectPlaysTheTree ("after REDO", found, 330.0);
    }
}
