// Host automation and learned controllers never enter the undo history: after
// many rounds of the parameter tree's timer the history holds the musician's
// steps and nothing else, and one undo undoes the last of them while the
// automated parameters keep where the automation left them.

#include "StateTestSupport.h"

#include "widgets/ParameterEdits.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace state_test;

namespace
{
    // What a host automates through a mix: every pan and every drive.
    const char* const automationUndoAutomated[] = {"pan_1", "pan_2", "pan_3", "pan_4", "drive_1", "drive_2", "drive_3", "drive_4"};
    constexpr int automationUndoRounds = 100;

    /** The normalised value of an automated parameter in a round: each round's
        differs from the one before it, and few of them survive the parameter's
        float round trip. */
    float automationUndoValue (int round, int index)
    {
        return (float) (0.05 + 0.9 * std::fmod (0.37 * round + 0.11 * index, 1.0));
    }

    /** What the history holds, as a musician and the framework can tell. */
    struct AutomationUndoHistory
    {
        juce::StringArray steps;
        int actionsInLastStep = 0;
        int units = 0;
        bool canRedo = false;

        explicit AutomationUndoHistory (juce::UndoManager& undo)
            : steps (undo.getUndoDescriptions())
            , actionsInLastStep (undo.getNumActionsInCurrentTransaction())
            , units (undo.getNumberOfUnitsTakenUpByStoredCommands())
            , canRedo (undo.canRedo())
        {
        }
    };

    struct AutomationUndo : SettledProcessorFixture
    {
        juce::AudioProcessorValueTreeState& tree() { return processor.getParameterTree(); }
        juce::UndoManager& undo() { return processor.getUndoManager(); }

        /** The parameter's value as its node in the tree holds it. */
        float nodeValue (const juce::String& id)
        {
            return (float) tree().state.getChildWithProperty (IDs::id, id)[IDs::value];
        }

        bool treeHoldsAutomatedValues()
        {
            for (const auto* id : automationUndoAutomated)
                if (nodeValue (id) != tree().getRawParameterValue (id)->load())
                    return false;

            return true;
        }

        std::vector<float> automatedValues()
        {
            std::vector<float> values;

            for (const auto* id : automationUndoAutomated)
                values.push_back (tree().getRawParameterValue (id)->load());

            return values;
        }

        /** A host's automation thread sets every automated parameter, round
            after round; each round waits until the tree's own timer has
            written it into the tree, as the message loop runs here. */
        void automateFromAHostThread()
        {
            std::atomic<int> written{0}, inTree{0};
            std::atomic<bool> abandon{false};
            const auto first = roundsPlayed;

            std::thread host ([&]
                              {
                                  for (int round = 1; round <= automationUndoRounds && !abandon.load(); ++round)
                                  {
                                      for (int i = 0; i < (int) std::size (automationUndoAutomated); ++i)
                                          tree().getParameter (automationUndoAutomated[i])->setValueNotifyingHost (automationUndoValue (first + round, i));

                                      written.store (round);

                                      while (inTree.load() < round && !abandon.load())
                                          std::this_thread::yield();
                                  } });

            const auto played = runUntil ([&]
                                          {
                                              const auto round = written.load();

                                              if (round > inTree.load() && treeHoldsAutomatedValues())
                                                  inTree.store (round);

                                              return inTree.load() == automationUndoRounds; },
                                          120000);
            abandon.store (true);
            host.join();
            roundsPlayed += automationUndoRounds;
            ASSERT_TRUE (played) << "rounds written into the tree: " << inTree.load();
        }

        /** Moves the tape as a locator press does, and lets the block step apply it. */
        void moveTape (float seconds)
        {
            processor.getTransport().locatorTriggered (seconds);
            render (32);
        }

        int roundsPlayed = 0;
    };
} // namespace

//==============================================================================
TEST_F (AutomationUndo, HostAutomationFromItsOwnThreadLeavesTheMusiciansStepsAlone)
{
    struct Step
    {
        const char* name;
        const char* parameter;
        std::function<void()> make;
    };
    const Step steps[] = {
        {"editor gesture", "wow", [&]
         {
             auto& wow = *tree().getParameter ("wow");
             beginChangeStep (&undo(), wow);
             writeParameter (wow, 0.83f, &tree(), &undo());
         }},
        {"named operation", "locator_pos_1", [&]
         {
             moveTape (75.5f);
             processor.setLocatorToCurrentPosition (0);
         }},
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        const auto valueBefore = valueOf (processor, step.parameter);
        step.make();
        const auto valueMade = valueOf (processor, step.parameter);
        ASSERT_NE (valueMade, valueBefore);

        const AutomationUndoHistory before (undo());
        ASSERT_GT (before.actionsInLastStep, 0);
        automateFromAHostThread();
        ASSERT_FALSE (HasFatalFailure());
        const AutomationUndoHistory after (undo());

        EXPECT_EQ (after.steps, before.steps);
        EXPECT_EQ (after.actionsInLastStep, before.actionsInLastStep);
        EXPECT_EQ (after.units, before.units);
        EXPECT_EQ (after.canRedo, before.canRedo);

        // One undo: the musician's step, and only it.
        const auto automated = automatedValues();
        ASSERT_TRUE (undo().undo());
        testing_support::runMessageLoop (50);
        EXPECT_FLOAT_EQ (valueOf (processor, step.parameter), valueBefore);
        EXPECT_EQ (automatedValues(), automated);
        EXPECT_TRUE (treeHoldsAutomatedValues());
        EXPECT_EQ (undo().getUndoDescriptions(), juce::StringArray (before.steps.begin() + 1, before.steps.size() - 1));

        // Redo makes it again, and the automation still stays.
        ASSERT_TRUE (undo().redo());
        EXPECT_FLOAT_EQ (valueOf (processor, step.parameter), valueMade);
        EXPECT_EQ (automatedValues(), automated);
    }
}

TEST_F (AutomationUndo, LearnedControllerLeavesTheMusiciansStepsAlone)
{
    // Learn a controller for "drive_1" as the overlay does, outside the history.
    auto& engine = processor.getMidiLearnEngine();
    engine.setLearnModeActive (true);
    engine.setLearnTarget ("drive_1");
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 99), 0);
    render (32);
    ASSERT_TRUE (engine.hasCapturedMapping());
    engine.assignCapturedMapping (MidiMappingStore::UndoMode::none);
    engine.setLearnModeActive (false);

    auto& wow = *tree().getParameter ("wow");
    const auto wowBefore = valueOf (processor, "wow");
    beginChangeStep (&undo(), wow);
    writeParameter (wow, 0.83f, &tree(), &undo());
    const AutomationUndoHistory before (undo());
    ASSERT_EQ (before.steps, juce::StringArray (makeChangeStepName (wow)));

    // Each move reaches the host and then the tree, through its timer.
    for (int round = 1; round <= automationUndoRounds; ++round)
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, (round * 37) % 128), 0);
        render (32);
        processor.flushLearnedValues();
        ASSERT_TRUE (runUntil ([this]
                               { return nodeValue ("drive_1") == tree().getRawParameterValue ("drive_1")->load(); },
                               10000))
            << round;
    }

    const auto learned = valueOf (processor, "drive_1");

    const AutomationUndoHistory after (undo());
    EXPECT_EQ (after.steps, before.steps);
    EXPECT_EQ (after.actionsInLastStep, before.actionsInLastStep);
    EXPECT_EQ (after.units, before.units);

    ASSERT_TRUE (undo().undo());
    EXPECT_FLOAT_EQ (valueOf (processor, "wow"), wowBefore);
    EXPECT_FLOAT_EQ (valueOf (processor, "drive_1"), learned);
    EXPECT_FALSE (undo().canUndo());
}
