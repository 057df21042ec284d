// The parameter tree holds the values the parameters keep: undo and redo of a
// step that recorded a value a parameter rounds put the kept value in without
// a step of their own (which would take the redo away), and writing the kept
// values tells a parameter's rounding from an edit the tree has yet to file.

#include "StateTestSupport.h"

#include "core/KeptParameterValues.h"
#include "core/UndoSteps.h"

#include <map>

using namespace state_test;

namespace
{
    using KeptParameterValuesTest = StateFixture;

    // Texts as a document holds them; the parameters keep all but the level's rounded.
    struct KeptValuesStep
    {
        const char* id;
        const char* beforeText;
        const char* afterText;
    };
    const KeptValuesStep keptValuesSteps[] = {
        {"pan_1", "0.7", "0.8"},
        {"pan_2", "-0.46", "0.35"},
        {"wow_frequency", "3.8", "3.63"},
        {"flutter_frequency", "33.3", "69.9"},
        {"high_eq_2", "-7.2", "-4.8"},
        {"level_1", "0.7", "0.35"},
    };

    juce::ValueTree keptValuesNode (VornakiteAudioProcessor& p, const juce::String& id)
    {
        return p.getParameterTree().state.getChildWithProperty (IDs::id, id);
    }

    /** The parameters whose value in the tree is not the one they keep. */
    juce::String keptValuesDiffering (VornakiteAudioProcessor& p)
    {
        auto& tree = p.getParameterTree();
        juce::StringArray differing;

        for (const auto& node : tree.state)
            if (auto* raw = node.hasType (IDs::PARAM) ? tree.getRawParameterValue (node[IDs::id].toString()) : nullptr)
                if ((float) node[IDs::value] != raw->load())
                    differing.add (node[IDs::id].toString() + " " + node[IDs::value].toString());

        return differing.joinIntoString (", ");
    }

    /** The parameter tree's timer runs, then whatever it would file next is filed. */
    void keptValuesLetTreeTimerRun (VornakiteAudioProcessor& p)
    {
        testing_support::runMessageLoop (600);
        p.getParameterTree().copyState();
    }
} // namespace

TEST_F (KeptParameterValuesTest, UndoAndRedoOfAStepThatRecordedRoundedValuesAddNoStepAndKeepTheRedo)
{
    VornakiteAudioProcessor p;
    settle (p);
    auto& undo = p.getUndoManager();

    // The values before, as a document put them into the tree: the step
    // below records these texts, not the values the parameters keep.
    for (const auto& step : keptValuesSteps)
        keptValuesNode (p, step.id).setProperty (IDs::value, step.beforeText, nullptr);

    undo.clearUndoHistory();
    std::map<juce::String, float> before, after;

    for (const auto& step : keptValuesSteps)
        before[step.id] = valueOf (p, step.id);

    // One step that recorded the texts themselves.
    UndoSteps::begin (undo, "Edit");

    for (const auto& step : keptValuesSteps)
        keptValuesNode (p, step.id).setProperty (IDs::value, step.afterText, &undo);

    UndoSteps::close (undo);
    KeptParameterValues::write (p.getParameterTree(), nullptr);

    for (const auto& step : keptValuesSteps)
        after[step.id] = valueOf (p, step.id);

    for (int round = 1; round <= 2; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        ASSERT_TRUE (undo.undo());
        EXPECT_EQ (keptValuesDiffering (p), "") << "after undo";
        keptValuesLetTreeTimerRun (p);
        EXPECT_FALSE (undo.canUndo()) << undo.getUndoDescription();
        EXPECT_TRUE (undo.canRedo());

        for (const auto& step : keptValuesSteps)
            EXPECT_EQ (valueOf (p, step.id), before[step.id]) << step.id;

        ASSERT_TRUE (undo.redo());
        EXPECT_EQ (keptValuesDiffering (p), "") << "after redo";
        keptValuesLetTreeTimerRun (p);
        EXPECT_EQ (undo.getUndoDescriptions(), juce::StringArray ("Edit"));
        EXPECT_FALSE (undo.canRedo());

        for (const auto& step : keptValuesSteps)
            EXPECT_EQ (valueOf (p, step.id), after[step.id]) << step.id;
    }
}

TEST_F (KeptParameterValuesTest, WritingPutsEveryValueNotYetKeptIntoTheOpenStep)
{
    VornakiteAudioProcessor p;
    settle (p);
    auto& tree = p.getParameterTree();
    auto& undo = p.getUndoManager();

    // A rounded text (pan 0.8, kept as 0.79999995) and an edit of the host's
    // the tree has not taken yet (pan 2 moved from its default).
    keptValuesNode (p, "pan_1").setProperty (IDs::value, "0.8", nullptr);
    ASSERT_NE ((float) keptValuesNode (p, "pan_1")[IDs::value], valueOf (p, "pan_1"));
    ASSERT_EQ ((float) keptValuesNode (p, "pan_2")[IDs::value], valueOf (p, "pan_2"));
    setValue (p, "pan_2", 0.5f);
    undo.clearUndoHistory();

    // Both go into the step open for them, and nothing is left to write.
    UndoSteps::begin (undo, "Load");
    EXPECT_EQ (KeptParameterValues::write (tree, &undo), 2);
    UndoSteps::close (undo);
    EXPECT_EQ (keptValuesDiffering (p), "");
    EXPECT_EQ (KeptParameterValues::write (tree, &undo), 0);
    EXPECT_EQ (undo.getUndoDescriptions(), juce::StringArray ("Load"));
}
