// Every way a patch reaches the instance, and what one undo does after it:
// a cassette, a patch arrow, a pack patch and a new cassette are one step
// each that brings the whole mix back (parameters, clips with their samples,
// name, artwork, tape mode), and redo applies them again; the default patch
// and a host's state leave nothing to undo. The same holds when the mix and the
// document hold values a parameter keeps only rounded (a pan of 0.8), with the
// parameter tree's timer let run after every step: one named step, and undo
// and redo add none (one would take the redo away).

#include "PackFixture.h"

#include "editor/MenuArea.h"
#include "editor/PatchMenu.h"
#include "editor/PresetBrowser.h"
#include "widgets/ParameterEdits.h"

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
            edited, a last knob turn, and a host's change the parameter tree
            has yet to write. */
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

            // A turn of the editor's "wow" knob, a step of its own, and then a
            // host's change the parameter tree's timer has yet to write.
            auto& wow = *p.getParameterTree().getParameter ("wow");
            beginChangeStep (&p.getUndoManager(), wow);
            writeParameter (wow, wow.convertTo0to1 (0.9f), &p.getParameterTree(), &p.getUndoManager());
            state_test::setValue (p, "drift", 0.9f);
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

namespace
{
    // Values as a document holds them, most of which a parameter keeps only
    // as a neighbouring float (a pan of 0.8 becomes 0.79999995): the mix holds
    // the first, the document loaded over it the second. Levels keep theirs.
    struct PatchUndoRoundedValue
    {
        const char* id;
        const char* mixText;
        const char* loadedText;
        bool rounded; // both texts are values the parameter keeps only rounded
    };
    const PatchUndoRoundedValue patchUndoRoundedValues[] = {
        {"pan_1", "0.7", "0.8", true},
        {"pan_2", "0.8", "0.7", true},
        {"pan_3", "-0.46", "-0.42", true},
        {"delay_tilt", "-0.34", "0.35", true},
        {"high_eq_2", "-7.2", "-4.8", true},
        {"wow_frequency", "3.8", "3.63", true},
        {"flutter_frequency", "33.3", "69.9", true},
        {"level_1", "0.7", "0.35", false},
        {"level_4", "0.35", "0.7", false},
    };

    /** A patch document holding the loaded values, as text. */
    juce::MemoryBlock patchUndoRoundedDocument()
    {
        juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Vornakite stateFormatVersion=\"2\">";

        for (const auto& value : patchUndoRoundedValues)
            text << "<PARAM id=\"" << value.id << "\" value=\"" << value.loadedText << "\"/>";

        text << "</Vornakite>";
        return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
    }

    /** The processor's own state with the mix's or the loaded values written in as text. */
    juce::MemoryBlock patchUndoRoundedSession (VornakiteAudioProcessor& p, bool loaded)
    {
        auto document = state_test::unwrap (state_test::save (p));

        for (const auto& value : patchUndoRoundedValues)
            if (auto* param = state_test::findParam (*document, value.id))
                param->setAttribute ("value", loaded ? value.loadedText : value.mixText);

        return state_test::wrap (*document);
    }

    /** The parameters whose value in the tree is not the one they keep. */
    juce::String patchUndoTreeNotAsKept (VornakiteAudioProcessor& p)
    {
        auto& tree = p.getParameterTree();
        juce::StringArray differing;

        for (const auto& node : tree.state)
            if (auto* raw = node.hasType (IDs::PARAM) ? tree.getRawParameterValue (node[IDs::id].toString()) : nullptr)
                if (!node.hasProperty (IDs::value) || (float) node[IDs::value] != raw->load())
                    differing.add (node[IDs::id].toString() + " " + node[IDs::value].toString() + " kept " + juce::String (raw->load(), 9));

        return differing.joinIntoString (", ");
    }

    /** The steps there are to undo, newest first, unnamed ones as "(no name)". */
    juce::String patchUndoSteps (juce::UndoManager& undo)
    {
        auto names = undo.getUndoDescriptions();

        for (auto& name : names)
            if (name.isEmpty())
                name = "(no name)";

        return names.joinIntoString (", ");
    }

    /** The parameter tree's timer runs (it files values within half a second);
        then whatever it would file next is filed, so nothing is left to chance. */
    void patchUndoLetTreeTimerRun (VornakiteAudioProcessor& p)
    {
        testing_support::runMessageLoop (600);
        p.getParameterTree().copyState();
    }

    struct PatchUndoRounded : PatchUndo
    {
        void SetUp() override
        {
            PackFixture::SetUp();
            writePack ("Alpha", {"Leads/Saw.dravo", "Leads/Square.dravo"}, {}, patchUndoRoundedDocument());
            rescan (1);
            reference = std::make_unique<VornakiteAudioProcessor>();
        }

        void TearDown() override
        {
            reference.reset();
            PatchUndo::TearDown();
        }

        /** What a parameter keeps once handed the value of this text. */
        float kept (const char* id, const char* text)
        {
            state_test::setValue (*reference, id, juce::String (text).getFloatValue());
            return state_test::valueOf (*reference, id);
        }

        /** The values in the table that differ from what they should be. */
        juce::String misplacedValues (VornakiteAudioProcessor& p, const char* which)
        {
            juce::StringArray wrong;

            for (const auto& value : patchUndoRoundedValues)
            {
                const auto actual = state_test::valueOf (p, value.id);
                const auto* parameter = p.findParameter (value.id);
                const auto expected = juce::String (which) == "mix"      ? kept (value.id, value.mixText)
                                      : juce::String (which) == "loaded" ? kept (value.id, value.loadedText)
                                                                         : parameter->convertFrom0to1 (parameter->getDefaultValue());
                const auto near = juce::String (which) == "defaults" ? std::abs (actual - expected) <= 1.0e-5f * std::abs (expected) + 1.0e-7f
                                                                     : actual == expected;

                if (!near)
                    wrong.add (juce::String (value.id) + " " + juce::String (actual, 9) + " instead of " + juce::String (expected, 9));
            }

            return wrong.joinIntoString (", ");
        }

        std::unique_ptr<VornakiteAudioProcessor> reference; // its parameters say what they keep
    };
} // namespace

TEST_F (PatchUndoRounded, EveryLoadOfValuesAParameterRoundsIsOneStepThatUndoesAndRedoesWithoutAnother)
{
    // The table holds what it says: the parameter keeps these values rounded, or exactly.
    for (const auto& value : patchUndoRoundedValues)
        for (const auto* text : {value.mixText, value.loadedText})
            EXPECT_EQ (kept (value.id, text) != juce::String (text).getFloatValue(), value.rounded) << value.id << " " << text;

    const auto cassette = files.getChildFile ("Tapes").getChildFile ("Rounded.cassette");
    {
        ASSERT_TRUE (cassette.getParentDirectory().createDirectory().wasOk());
        juce::ZipFile::Builder builder;
        builder.addEntry (new juce::MemoryInputStream (patchUndoRoundedDocument(), true), 0, "Patch.dravo", juce::Time::getCurrentTime());
        juce::FileOutputStream out (cassette);
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }

    using Processor = std::unique_ptr<VornakiteAudioProcessor>;
    struct Row
    {
        const char* path;
        std::function<void (Processor&)> load;
        const char* undoName; // empty: nothing to undo
        const char* values;   // the table's values after the load
    };
    const Row rows[] = {
        {"cassette (LOAD)", [&] (Processor& p)
         { PresetBrowser (*p, p->getParameterTree()).openCassetteFile (cassette); },
         "Load Patch", "loaded"},
        {"patch arrow", [&] (Processor& p)
         {
             PresetBrowser browser (*p, p->getParameterTree());
             const auto list = browser.getPresetList();
             ASSERT_EQ (list.size(), 2u);
             ASSERT_TRUE (list[0].current);
             list[1].action();
             EXPECT_EQ (p->getProgramName (0), "Square");
         },
         "Load Patch", "loaded"},
        {"pack patch (LIBRARY)", [&] (Processor& p)
         { ASSERT_TRUE (choosePatch (*p, "Square")); },
         "Load Patch", "loaded"},
        {"New Cassette", [&] (Processor& p)
         {
             MenuArea bar (*p, p->getParameterTree());
             ASSERT_TRUE (choose (bar.createSettingsMenu(), {"New Cassette"}));
         },
         "New Cassette", "defaults"},
        {"host state, at once", [&] (Processor& p)
         { state_test::load (*p, patchUndoRoundedSession (*p, true)); },
         "", "loaded"},
        {"host state, pending until prepare", [&] (Processor& p)
         {
             const auto session = patchUndoRoundedSession (*p, true);
             p = std::make_unique<VornakiteAudioProcessor>();
             std::thread ([&]
                          { state_test::load (*p, session); })
                 .join();
             ASSERT_TRUE (p->hasPendingState());
             state_test::settle (*p);
             ASSERT_TRUE (state_test::runUntil ([&]
                                                { return !p->hasPendingState(); }));
         },
         "", "loaded"},
        // Last: from here on every new instance gets the default patch.
        {"default patch", [&] (Processor& p)
         {
             writePack (presetsPackName, {"Dravothorn.dravo"}, {}, patchUndoRoundedDocument());
             rescan (2);
             p = std::make_unique<VornakiteAudioProcessor>();
             state_test::settle (*p);
             EXPECT_EQ (p->getProgramName (0), defaultPatchName);
         },
         "", "loaded"},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.path);
        auto p = makeProcessor();
        auto* undo = &p->getUndoManager();

        // A restored mix holding such values, over a pack patch (the arrows
        // step through its folder): nothing to undo, the tree as kept.
        ASSERT_TRUE (choosePatch (*p, "Saw"));
        state_test::load (*p, patchUndoRoundedSession (*p, false));
        patchUndoLetTreeTimerRun (*p);
        EXPECT_EQ (patchUndoSteps (*undo), "") << "the restore";
        EXPECT_EQ (misplacedValues (*p, "mix"), "");
        EXPECT_EQ (patchUndoTreeNotAsKept (*p), "");
        const auto before = patchUndoLiveText (*p);

        row.load (p);
        undo = &p->getUndoManager();
        patchUndoLetTreeTimerRun (*p);
        EXPECT_EQ (misplacedValues (*p, row.values), "") << "after the load";
        EXPECT_EQ (patchUndoTreeNotAsKept (*p), "") << "after the load";
        const auto after = patchUndoLiveText (*p);

        if (juce::String (row.undoName).isEmpty())
        {
            EXPECT_EQ (patchUndoSteps (*undo), "");
            EXPECT_FALSE (undo->undo());
            EXPECT_EQ (patchUndoLiveText (*p), after);
            continue;
        }

        // One named step, whatever values the load held.
        EXPECT_EQ (patchUndoSteps (*undo), row.undoName);
        ASSERT_NE (after, before);

        for (int round = 1; round <= 2; ++round)
        {
            SCOPED_TRACE ("round " + juce::String (round));

            // One undo: the mix again, and the load can still be redone.
            ASSERT_TRUE (undo->undo());
            patchUndoLetTreeTimerRun (*p);
            EXPECT_EQ (patchUndoLiveText (*p), before);
            EXPECT_EQ (misplacedValues (*p, "mix"), "") << "after undo";
            EXPECT_EQ (patchUndoTreeNotAsKept (*p), "") << "after undo";
            EXPECT_FALSE (undo->canUndo()) << undo->getUndoDescription();
            ASSERT_TRUE (undo->canRedo()) << "redo lost after undo";
            EXPECT_EQ (undo->getRedoDescription(), row.undoName);

            // One redo: the load again, still one step, nothing left to redo.
            ASSERT_TRUE (undo->redo());
            patchUndoLetTreeTimerRun (*p);
            EXPECT_EQ (patchUndoLiveText (*p), after);
            EXPECT_EQ (misplacedValues (*p, row.values), "") << "after redo";
            EXPECT_EQ (patchUndoTreeNotAsKept (*p), "") << "after redo";
            EXPECT_EQ (patchUndoSteps (*undo), row.undoName);
            EXPECT_FALSE (undo->canRedo());
        }
    }
}
