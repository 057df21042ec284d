// Every way a patch reaches the instance, and what one undo does after it:
// a cassette, a patch arrow, a pack patch and a new cassette are one step
// each that brings the whole mix back (parameters, clips with their samples,
// name, artwork, tape mode), and redo applies them again; the default patch
// and a host's state leave nothing to undo.

#include "PackFixture.h"

#include "editor/MenuArea.h"
#include "editor/PatchMenu.h"
#include "editor/PresetBrowser.h"

#include <algorithm>
#include <thread>

using namespace editor_testing;
using namespace menu_testing;

namespace
{
    // A dozen parameters away from their defaults, as a musician leaves them.
    const std::pair<const char*, float> patchUndoMix[] = {
        {"drive_1", 0.9f}, {"drive_2", 0.7f}, {"level_1", 0.2f}, {"level_3", 0.35f}, {"delay_amount_2", 0.6f}, {"reverb_amount_4", 0.8f}, {"master_level", 0.3f}, {"tape_speed", 0.3f}, {"tape_length", 200.0f}, {"locator_pos_1", 12.0f}, {"locator_pos_2", 30.0f}, {"locator_pos_3", 45.0f}};

    /** The live tree as text, with the parameters' current values written in
        the way the parameter tree files them, but without filing them. */
    juce::String patchUndoLiveText (VornakiteAudioProcessor& p)
    {
        auto tree = p.getParameterTree().state.createCopy();

        for (auto child : tree)
            if (child.hasType (IDs::PARAM))
                if (auto* parameter = p.getParameterTree().getParameter (child[IDs::id].toString()))
                    child.setProperty (IDs::value, parameter->convertFrom0to1 (parameter->getValue()), nullptr);

        return tree.toXmlString();
    }

    struct PatchUndo : PackFixture
    {
        void SetUp() override
        {
            PackFixture::SetUp();
            writePack ("Alpha", {"Leads/Saw.dravo", "Leads/Square.dravo"});
            rescan (1);
        }

        /** The mix: the dozen parameters, two tracks with samples, one clip
            edited, and a last knob turn the parameter tree has yet to file. */
        void makeMix (VornakiteAudioProcessor& p)
        {
            for (const auto& [id, value] : patchUndoMix)
                state_test::setValue (p, id, value);

            p.loadSample (1, patch_test::fileLocation (writeSample ("Mix/Kick.wav")));
            p.loadSample (2, patch_test::fileLocation (writeSample ("Mix/Pad.wav")));
            ASSERT_TRUE (waitForTrack (p, 1));
            ASSERT_TRUE (waitForTrack (p, 2));
            p.reverseClip (2);
            p.setArtworkLocation ("preset://5", true);
            p.getParameterTree().copyState();

            // A turn of the host's own control for "wow", after a step of the editor's.
            p.getUndoManager().beginNewTransaction();
            state_test::setValue (p, "wow", 0.9f);
        }

        /** Picks a patch of the "Alpha" pack from the library menu (which
            shows the pack's folders at its top while it is the only pack). */
        static bool choosePatch (VornakiteAudioProcessor& p, const char* name)
        {
            const auto menu = createPatchMenu (p.getPackRegistry()->getPatchesTree(), p, true);
            return choose (menu, {"Alpha", "Leads", name}) || choose (menu, {"Leads", name});
        }

        bool waitForTracks (VornakiteAudioProcessor& p)
        {
            for (int t = 1; t <= 4; ++t)
                if (!waitForTrack (p, t))
                    return false;

            return true;
        }

        std::vector<ClipState> clips (VornakiteAudioProcessor& p)
        {
            std::vector<ClipState> all;

            for (int t = 1; t <= 4; ++t)
                all.push_back (engineClip (p, t));

            return all;
        }
    };
} // namespace

TEST_F (PatchUndo, EveryLoadPathUndoesAsOneStepOrLeavesNothingToUndo)
{
    // A cassette with a mix of its own, and a host's session with this mix.
    const auto cassette = files.getChildFile ("Tapes").getChildFile ("Other.cassette");
    juce::MemoryBlock session;
    {
        auto other = makeProcessor();
        state_test::setValue (*other, "tape_speed", 0.2f);
        state_test::setValue (*other, "drive_1", 0.1f);
        other->loadSample (3, patch_test::fileLocation (writeSample ("Other/Snare.wav")));
        ASSERT_TRUE (waitForTrack (*other, 3));
        other->setTapeLengthMode (0, true);
        ASSERT_TRUE (cassette.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (other->saveCassette (cassette));

        auto source = makeProcessor();
        makeMix (*source);
        session = state_test::save (*source);
    }

    using Processor = std::unique_ptr<VornakiteAudioProcessor>;
    struct Row
    {
        const char* path;
        std::function<void (Processor&)> load;
        const char* undoName; // empty: nothing to undo
    };
    const Row rows[] = {
        {"cassette (LOAD)", [&] (Processor& p)
         { PresetBrowser (*p, p->getParameterTree()).openCassetteFile (cassette); },
         "Load Patch"},
        {"patch arrow", [&] (Processor& p)
         {
             PresetBrowser browser (*p, p->getParameterTree());
             const auto list = browser.getPresetList();
             ASSERT_EQ (list.size(), 2u);
             ASSERT_TRUE (list[0].current);
             list[1].action();
             EXPECT_EQ (p->getProgramName (0), "Square");
         },
         "Load Patch"},
        {"pack patch", [&] (Processor& p)
         { ASSERT_TRUE (choosePatch (*p, "Square")); },
         "Load Patch"},
        {"New Cassette", [&] (Processor& p)
         {
             MenuArea bar (*p, p->getParameterTree());
             ASSERT_TRUE (choose (bar.createSettingsMenu(), {"New Cassette"}));
             EXPECT_TRUE (p->getTrack (1).getLocation().isEmpty());
         },
         "New Cassette"},
        {"host state, at once", [&] (Processor& p)
         { state_test::load (*p, session); },
         ""},
        {"host state, pending until prepare", [&] (Processor& p)
         {
             p = std::make_unique<VornakiteAudioProcessor>();
             std::thread ([&]
                          { state_test::load (*p, session); })
                 .join();
             ASSERT_TRUE (p->hasPendingState());
             state_test::settle (*p);
             ASSERT_TRUE (state_test::runUntil ([&]
                                                { return !p->hasPendingState(); }));
             EXPECT_FLOAT_EQ (state_test::valueOf (*p, "drive_1"), 0.9f);
         },
         ""},
        // Last: from here on every new instance gets the default patch (and
        // forgets its undo history a moment later).
        {"default patch", [&] (Processor& p)
         {
             writePack (presetsPackName, {"Dravothorn.dravo"});
             rescan (2);
             p = std::make_unique<VornakiteAudioProcessor>();
             state_test::settle (*p);
             EXPECT_EQ (p->getProgramName (0), defaultPatchName);
         },
         ""},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.path);
        auto p = makeProcessor();

        // The patch arrows step through the folder of a pack patch.
        ASSERT_TRUE (choosePatch (*p, "Saw"));
        makeMix (*p);
        const auto before = patchUndoLiveText (*p);
        const auto clipsBefore = clips (*p);

        row.load (p);
        ASSERT_TRUE (waitForTracks (*p));
        p->getParameterTree().copyState(); // what the parameter tree's timer would file next
        const auto after = patchUndoLiveText (*p);
        const auto clipsAfter = clips (*p);
        auto& undo = p->getUndoManager();

        if (juce::String (row.undoName).isEmpty())
        {
            EXPECT_FALSE (undo.canUndo()) << undo.getUndoDescription();
            EXPECT_FALSE (undo.undo());
            ASSERT_TRUE (waitForTracks (*p));
            EXPECT_EQ (patchUndoLiveText (*p), after);
            continue;
        }

        EXPECT_EQ (undo.getUndoDescription(), row.undoName);
        ASSERT_NE (after, before);

        // One undo: the whole mix again, samples reloaded from the tree.
        ASSERT_TRUE (undo.undo());
        ASSERT_TRUE (waitForTracks (*p));
        EXPECT_EQ (patchUndoLiveText (*p), before);
        EXPECT_EQ (clips (*p), clipsBefore);

        for (int t : {1, 2})
        {
            EXPECT_FALSE (p->getTrack (t).isSampleMissing()) << t;
            EXPECT_GT (p->getTrack (t).getSampleLengthInSeconds(), 0.0) << t;
        }

        // The preset browser follows: the patch before the load is current again.
        const auto list = PresetBrowser (*p, p->getParameterTree()).getPresetList();
        EXPECT_TRUE (std::any_of (list.begin(), list.end(), [] (const auto& entry)
                                  { return entry.current && entry.name == "Saw"; }));

        // Redo loads it again.
        ASSERT_TRUE (undo.redo());
        ASSERT_TRUE (waitForTracks (*p));
        EXPECT_EQ (patchUndoLiveText (*p), after);
        EXPECT_EQ (clips (*p), clipsAfter);

        // The last knob turn before the load is a step of its own.
        ASSERT_TRUE (undo.undo());
        ASSERT_TRUE (undo.undo());
        EXPECT_FLOAT_EQ (state_test::valueOf (*p, "wow"), p->findParameter ("wow")->convertFrom0to1 (p->findParameter ("wow")->getDefaultValue()));
        EXPECT_FLOAT_EQ (state_test::valueOf (*p, "drive_1"), 0.9f);
    }
}
