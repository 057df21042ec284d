/*
 * Tests MidiLearnEngine against a FakeHost that accepts four identifiers and records every applied
 * value, with a MidiMappingStore on a ValueTree under an UndoManager. Learning runs
 * setLearnTarget, then a controller through handleMidiMessage to capture it, then an assign call
 * that writes the mapping to the store. From then on, matching controllers reach the host as value
 * / 127, and handleMidiMessage reports them consumed. The cases follow the store through undo,
 * replaced nodes and new trees, and check conflicts, listener events and captures. Dispatch also
 * runs on a second thread against a changing table and under an allocation counter.
 */
#include "engine/MidiLearnEngine.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace
{
    constexpr auto undoable = MidiLearnEngine::UndoMode::undoable;

    /** Stands in for the processor: accepts a fixed set of identifiers and
        records what reaches it. */
    struct FakeHost : MidiLearnEngineHost
    {
        // Only these identifiers pass canLearnParameter; an identifier such as not_a_parameter is
        // refused by setLearnTarget.
        std::set<juce::String> learnable{"tape_speed", "delay_level", "reverb_level", "return_to_zero"};
        std::vector<std::pair<juce::String, float>> applied;
        int mappingsChangedCalls = 0;

        bool canLearnParameter (const juce::String& id) override { return learnable.count (id) > 0; }
        void applyLearnedMidiValue (const juce::String& id, float value) override { applied.emplace_back (id, value); }
        void midiMappingsChanged() override { ++mappingsChangedCalls; }
    };

    struct LearnEventRecorder : MidiLearnEngine::Listener
    {
        std::vector<juce::String> events;

        void learnModeChanged (bool active) override { events.push_back (active ? "mode on" : "mode off"); }
        void learnTargetChanged (const juce::String& id) override { events.push_back ("target " + id); }
        void learnTargetCleared() override { events.push_back ("cleared"); }
        void mappingLearned (const MidiMapping& m) override { events.push_back ("learned " + m.parameterID + " " + m.toShortString()); }
        void mappingsChanged() override { events.push_back ("mappings"); }
    };

    juce::MidiMessage controller (int channel, int number, int value)
    {
        return juce::MidiMessage::controllerEvent (channel, number, value);
    }

    struct MidiLearnEngineTest : ::testing::Test
    {
        // Members are built in declaration order: the store needs undo and the engine needs host
        // and store, so those come first.
        juce::UndoManager undo{30000, 30};
        juce::ValueTree root{IDs::Vornakite};
        MidiMappingStore store{&undo};
        FakeHost host;
        MidiLearnEngine engine{host, store};
        LearnEventRecorder listener;

        void SetUp() override
        {
            // The store is attached to root before each case, so learned mappings land in root's
            // MidiMappings child.
            store.setStateTree (root);
            engine.addListener (&listener);
        }

        void TearDown() override
        {
            // Members are destroyed in reverse order, so listener goes before engine and is
            // detached here first.
            engine.removeListener (&listener);
        }

        /** Learns a controller for `id` the way the overlay does. */
        void learn (const juce::String& id, int channel, int number, bool replacingConflict = false)
        {
            engine.setLearnTarget (id);
            // The value 10 does not matter: the capture keeps only the kind, channel and number.
            ASSERT_TRUE (engine.handleMidiMessage (controller (channel, number, 10)));
            if (replacingConflict)
                engine.assignCapturedMappingReplacingConflict (undoable);
            else
                engine.assignCapturedMapping (undoable);
        }

        /** Sends a controller and returns what the host received from it, if anything. */
        std::optional<std::pair<juce::String, float>> send (int channel, int number, int value)
        {
            host.applied.clear();
            const bool consumed = engine.handleMidiMessage (controller (channel, number, value));
            // consumed must match whether the host received anything, so a message consumed
            // without applying a value fails here.
            EXPECT_EQ (consumed, !host.applied.empty());
            if (host.applied.empty())
                return std::nullopt;
            EXPECT_EQ (host.applied.size(), 1u);
            return host.applied.front();
        }
    };
} // namespace

TEST_F (MidiLearnEngineTest, LearnAControllerThenItDrivesTheTarget)
{
    engine.setLearnTarget ("tape_speed");
    EXPECT_TRUE (engine.isLearnModeActive());
    EXPECT_EQ (engine.getLearnTarget(), "tape_speed");

    // While the target is set the controller is captured and consumed, not applied.
    EXPECT_TRUE (engine.handleMidiMessage (controller (1, 3, 100)));
    EXPECT_TRUE (engine.handleMidiMessage (controller (1, 7, 100))); // a later one replaces the capture
    // Captured controllers are consumed but never applied.
    EXPECT_TRUE (host.applied.empty());
    ASSERT_TRUE (engine.hasCapturedMapping());
    EXPECT_EQ (*engine.getCapturedMapping(), (MidiMapping{"tape_speed", MidiMapping::controller, 1, 7}));

    // Other messages are not taken while learning.
    EXPECT_FALSE (engine.handleMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));
    EXPECT_FALSE (engine.handleMidiMessage (juce::MidiMessage::pitchWheel (1, 9000)));

    // Assigning clears target and capture but leaves learn mode on, tells the host once, and adds
    // one undo step labelled Set MIDI Mapping.
    engine.assignCapturedMapping (undoable);
    EXPECT_EQ (host.mappingsChangedCalls, 1);
    EXPECT_FALSE (engine.hasLearnTarget());
    EXPECT_FALSE (engine.hasCapturedMapping());
    EXPECT_TRUE (engine.isLearnModeActive());
    EXPECT_EQ (engine.getMappingForParameter ("tape_speed")->number, 7);
    EXPECT_EQ (undo.getUndoDescription(), "Set MIDI Mapping");

    // The first setLearnTarget turned learn mode on, hence mode on before the target; capturing
    // itself raises no event.
    EXPECT_EQ (listener.events, (std::vector<juce::String>{"mode on", "target tape_speed", "learned tape_speed CC7 (1)"}));

    // Dispatch: value / 127, consumed; other channels, controllers and kinds pass on.
    struct Case
    {
        int value;
        float expected;
    };
    // 64 / 127 ≈ 0.504, not 0.5.
    for (const auto c : {Case{127, 1.0f}, Case{0, 0.0f}, Case{64, 64.0f / 127.0f}})
    {
        const auto got = send (1, 7, c.value);
        ASSERT_TRUE (got.has_value());
        EXPECT_EQ (got->first, "tape_speed");
        EXPECT_FLOAT_EQ (got->second, c.expected);
    }

    // Channel 2 and controller 8 miss the mapping, and a note numbered 7 is a different kind of
    // message, so none of these is consumed.
    EXPECT_FALSE (send (2, 7, 100).has_value());
    EXPECT_FALSE (send (1, 8, 100).has_value());
    EXPECT_FALSE (engine.handleMidiMessage (juce::MidiMessage::noteOn (1, 7, (juce::uint8) 100)));

    // Learn mode off does not stop dispatch.
    engine.setLearnModeActive (false);
    EXPECT_TRUE (send (1, 7, 127).has_value());
}

TEST_F (MidiLearnEngineTest, MappingsSurviveUndoRedoAndStillDispatch)
{
    learn ("tape_speed", 1, 7);
    ASSERT_TRUE (send (1, 7, 127).has_value());

    // Undoing the assignment removes the mapping and dispatch follows at once; redo brings it
    // back.
    ASSERT_TRUE (undo.undo());
    EXPECT_FALSE (send (1, 7, 127).has_value());

    ASSERT_TRUE (undo.redo());
    const auto got = send (1, 7, 127);
    ASSERT_TRUE (got.has_value());
    EXPECT_EQ (got->first, "tape_speed");
}

TEST_F (MidiLearnEngineTest, FollowsAReplacedMappingsNodeAndANewStateTree)
{
    learn ("tape_speed", 1, 7);

    // A replaced "MidiMappings" node (as a patch load or a restored state puts it back).
    juce::ValueTree replacement (IDs::MidiMappings);
    replacement.appendChild (juce::ValueTree (IDs::Map, {{IDs::parameterID, "delay_level"},
                                                         {IDs::sourceType, "cc"},
                                                         {IDs::channel, 4},
                                                         {IDs::number, 20}}),
                             nullptr);
    // Without an undo step, the replacement swaps the channel 1 CC7 binding for channel 4 CC20 to
    // delay_level.
    store.replaceMappings (replacement, MidiMappingStore::UndoMode::none);
    EXPECT_FALSE (send (1, 7, 127).has_value());
    ASSERT_TRUE (send (4, 20, 127).has_value());
    EXPECT_EQ (host.applied.front().first, "delay_level");

    // Edits made on the tree directly are followed too.
    root.getChildWithName (IDs::MidiMappings).getChild (0).setProperty (IDs::number, 21, nullptr);
    EXPECT_FALSE (send (4, 20, 127).has_value());
    EXPECT_TRUE (send (4, 21, 127).has_value());

    // With the whole node removed there is nothing left to dispatch.
    root.removeChild (root.getChildWithName (IDs::MidiMappings), nullptr);
    EXPECT_FALSE (send (4, 21, 127).has_value());

    // A whole new state tree with mappings of its own.
    juce::ValueTree restored (IDs::Vornakite);
    juce::ValueTree node (IDs::MidiMappings);
    node.appendChild (juce::ValueTree (IDs::Map, {{IDs::parameterID, "reverb_level"},
                                                  {IDs::sourceType, "cc"},
                                                  {IDs::channel, 16},
                                                  {IDs::number, 127}}),
                      nullptr);
    restored.appendChild (node, nullptr);
    // After switching to restored, CC127 on channel 16 drives reverb_level.
    store.setStateTree (restored);
    const auto got = send (16, 127, 64);
    ASSERT_TRUE (got.has_value());
    EXPECT_EQ (got->first, "reverb_level");

    // A patch load: mappings saved, a new tree, the saved ones put back.
    const auto saved = store.getMappingsTree();
    juce::ValueTree patch (IDs::Vornakite);
    store.setStateTree (patch);
    store.replaceMappings (saved, MidiMappingStore::UndoMode::none);
    // The saved node is copied into the fresh patch tree, then the table is rebuilt before
    // dispatch is checked.
    engine.rebuildMappingTable();
    EXPECT_TRUE (send (16, 127, 64).has_value());
}

TEST_F (MidiLearnEngineTest, SharedControllersAndReplacingAConflict)
{
    learn ("tape_speed", 1, 7);
    // The second learn on the same source does not replace the conflict, so the first binding
    // stays.
    learn ("delay_level", 1, 7);

    // Both bindings kept; dispatch goes to the later one.
    EXPECT_EQ (store.readMappings().size(), 2u);
    ASSERT_TRUE (send (1, 7, 127).has_value());
    EXPECT_EQ (host.applied.front().first, "delay_level");

    // Learning the same controller for a third target, replacing the conflict:
    // the first binding of that source (tape_speed) goes.
    engine.setLearnTarget ("reverb_level");
    // Capturing channel 1 CC7 for reverb_level reports tape_speed as the conflict, the earlier of
    // the two bindings on that source.
    engine.handleMidiMessage (controller (1, 7, 1));
    ASSERT_TRUE (engine.getConflictingMapping().has_value());
    EXPECT_EQ (engine.getConflictingMapping()->parameterID, "tape_speed");
    engine.assignCapturedMappingReplacingConflict (undoable);

    auto ids = [this]
    {
        std::vector<juce::String> result;
        for (const auto& m : store.readMappings())
            result.push_back (m.parameterID);
        return result;
    };

    // delay_level keeps its place and reverb_level is appended.
    EXPECT_EQ (ids(), (std::vector<juce::String>{"delay_level", "reverb_level"}));
    EXPECT_EQ (send (1, 7, 127)->first, "reverb_level");

    // Undo takes back the assignment only; a second undo restores the cleared binding.
    undo.undo();
    EXPECT_EQ (ids(), (std::vector<juce::String>{"delay_level"}));
    undo.undo();
    EXPECT_EQ (ids(), (std::vector<juce::String>{"tape_speed", "delay_level"}));
}

TEST_F (MidiLearnEngineTest, ConflictOnlyWhenTheSourceDrivesAnotherIdentifier)
{
    learn ("tape_speed", 1, 7);
    engine.setLearnTarget ("tape_speed");
    EXPECT_FALSE (engine.getConflictingMapping().has_value()); // nothing captured yet
    engine.handleMidiMessage (controller (1, 7, 5));
    EXPECT_FALSE (engine.getConflictingMapping().has_value()); // same identifier

    // Re-learning updates the existing "Map" in place.
    engine.handleMidiMessage (controller (2, 9, 5));
    // Re-learning tape_speed on channel 2 CC9 replaces its channel 1 CC7 binding rather than
    // adding a second Map.
    engine.assignCapturedMapping (undoable);
    ASSERT_EQ (store.readMappings().size(), 1u);
    EXPECT_EQ (store.readMappings()[0], (MidiMapping{"tape_speed", MidiMapping::controller, 2, 9}));
    EXPECT_FALSE (send (1, 7, 127).has_value());
    EXPECT_TRUE (send (2, 9, 127).has_value());
}

TEST_F (MidiLearnEngineTest, LearnModeTargetAndListenerNotifications)
{
    struct Step
    {
        std::function<void()> action;
        std::vector<juce::String> expectedEvents;
    };

    // Each action runs with the event list cleared and must produce exactly the listed events, in
    // order.
    const Step steps[] = {
        {[&]
         { engine.setLearnModeActive (true); },
         {"mode on"}},
        {[&]
         { engine.setLearnModeActive (true); },
         {}},
        {[&]
         { engine.setLearnTarget ("not_a_parameter"); },
         {}}, // refused; mode stays on
        {[&]
         { engine.setLearnTarget ("delay_level"); },
         {"target delay_level"}},
        {[&]
         { engine.setLearnTarget ("not_a_parameter"); },
         {}}, // previous target stays
        {[&]
         { engine.clearLearnTarget(); },
         {"cleared"}},
        {[&]
         { engine.clearLearnTarget(); },
         {}}, // no target: silent
        {[&]
         { engine.cancelLearnTarget(); },
         {"cleared"}}, // always tells
        {[&]
         { engine.setLearnTarget ("reverb_level"); },
         {"target reverb_level"}},
        {[&]
         { engine.setLearnModeActive (false); },
         {"mode off"}},
        {[&]
         { engine.setLearnTarget ("not_a_parameter"); },
         {"mode on"}}, // switches learn mode on anyway
    };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        listener.events.clear();
        steps[i].action();
        EXPECT_EQ (listener.events, steps[i].expectedEvents) << "step " << i;

        // After step 4 the refused identifier has left delay_level as the target.
        if (i == 4)
        {
            EXPECT_EQ (engine.getLearnTarget(), "delay_level");
        }
        // Step 9 turned learn mode off, which dropped the target while raising only mode off, not
        // cleared.
        if (i == 9)
        {
            EXPECT_FALSE (engine.hasLearnTarget());
        }
    }

    // Adding a listener twice notifies it once.
    engine.addListener (&listener);
    listener.events.clear();
    engine.setLearnModeActive (false);
    EXPECT_EQ (listener.events.size(), 1u);
}

TEST_F (MidiLearnEngineTest, ACaptureBelongsToItsTarget)
{
    engine.setLearnTarget ("tape_speed");
    engine.handleMidiMessage (controller (3, 30, 1));
    ASSERT_TRUE (engine.hasCapturedMapping());

    // A new target starts with nothing captured; so does switching learn mode off.
    engine.setLearnTarget ("delay_level");
    EXPECT_FALSE (engine.hasCapturedMapping());
    engine.handleMidiMessage (controller (3, 31, 1));
    EXPECT_EQ (engine.getCapturedMapping()->parameterID, "delay_level");

    engine.setLearnModeActive (false);
    EXPECT_FALSE (engine.hasCapturedMapping());

    // Assigning with nothing captured changes nothing.
    engine.setLearnTarget ("tape_speed");
    // After the fresh target neither assign call has a capture, so store, host and undo stack stay
    // untouched.
    engine.assignCapturedMapping (undoable);
    engine.assignCapturedMappingReplacingConflict (undoable);
    EXPECT_TRUE (store.readMappings().empty());
    EXPECT_EQ (host.mappingsChangedCalls, 0);
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (MidiLearnEngineTest, StoredNoteAndPitchBendMappingsAreListedButNeverDispatched)
{
    store.setMapping ({"tape_speed", MidiMapping::note, 2, 61}, MidiMappingStore::UndoMode::none);
    store.setMapping ({"delay_level", MidiMapping::pitchBend, 1, 0}, MidiMappingStore::UndoMode::none);
    // Channel 0 lies outside MIDI channels 1 to 16, so this controller mapping never matches an
    // incoming message.
    store.setMapping ({"reverb_level", MidiMapping::controller, 0, 7}, MidiMappingStore::UndoMode::none); // no such channel

    // Stored non-controller mappings still appear by parameter: note 61 on channel 2 is shown as
    // C#3 (2).
    EXPECT_EQ (engine.getMappingForParameter ("tape_speed")->toShortString(), "C#3 (2)");
    EXPECT_FALSE (engine.handleMidiMessage (juce::MidiMessage::noteOn (2, 61, (juce::uint8) 100)));
    EXPECT_FALSE (engine.handleMidiMessage (juce::MidiMessage::pitchWheel (1, 16383)));
    // Controller 61 on channel 2 does not match a note mapping with the same number.
    EXPECT_FALSE (engine.handleMidiMessage (controller (2, 61, 100)));
    EXPECT_FALSE (engine.handleMidiMessage (controller (1, 7, 100)));
    EXPECT_TRUE (host.applied.empty());
}

TEST_F (MidiLearnEngineTest, ClearMappingThroughTheEngine)
{
    learn ("tape_speed", 1, 7);
    // Reset so only the clear is counted.
    host.mappingsChangedCalls = 0;

    engine.clearMapping ("tape_speed", undoable);
    EXPECT_EQ (host.mappingsChangedCalls, 1);
    // Clearing is an undo step of its own, and undoing it brings the binding back.
    EXPECT_EQ (undo.getUndoDescription(), "Clear MIDI Mapping");
    EXPECT_FALSE (send (1, 7, 127).has_value());

    undo.undo();
    EXPECT_TRUE (send (1, 7, 127).has_value());
}

TEST_F (MidiLearnEngineTest, DispatchWhileTheMappingsChangeOnTheMessageThread)
{
    // An "audio thread" sends controllers while the message thread keeps
    // rebuilding the table; every value that arrives is in range and names
    // one of the two learned identifiers.
    struct CountingHost : MidiLearnEngineHost
    {
        std::atomic<int> calls{0}, bad{0};
        bool canLearnParameter (const juce::String&) override { return true; }
        void applyLearnedMidiValue (const juce::String& id, float v) override
        {
            ++calls;
            // A value outside [0, 1] or an identifier other than the two ever mapped counts as
            // bad.
            if (!(v >= 0.0f && v <= 1.0f) || !(id == "tape_speed" || id == "delay_level"))
                ++bad;
        }
        void midiMappingsChanged() override {}
    } countingHost;

    // A second engine on the same store, with no listener, dispatching from the mappings the loop
    // below keeps changing.
    MidiLearnEngine threaded (countingHost, store);
    store.setMapping ({"tape_speed", MidiMapping::controller, 1, 7}, MidiMappingStore::UndoMode::none);

    std::atomic<bool> stop{false};
    std::thread audio ([&]
                       {
        int value = 0;
        // value++ & 127 cycles the controller value through 0 to 127.
        while (! stop.load())
            threaded.handleMidiMessage (controller (1, 7, value++ & 127)); });

    // 300 undoable rebinds of channel 1 CC7, alternating between delay_level and tape_speed, with
    // an undo after every third.
    for (int i = 0; i < 300; ++i)
    {
        store.setMapping ({i % 2 == 0 ? "delay_level" : "tape_speed", MidiMapping::controller, 1, 7},
                          MidiMappingStore::UndoMode::undoable);
        if (i % 3 == 0)
            undo.undo();
    }

    // On a loaded machine the sending thread may not have run yet: let it
    // deliver one controller against the final table before stopping it.
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    while (countingHost.calls.load() == 0 && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::yield();

    stop.store (true);
    audio.join();

    EXPECT_GT (countingHost.calls.load(), 0);
    EXPECT_EQ (countingHost.bad.load(), 0);
}

TEST_F (MidiLearnEngineTest, NothingAllocatesOnTheAudioThread)
{
    struct QuietHost : MidiLearnEngineHost
    {
        int calls = 0;
        bool canLearnParameter (const juce::String&) override { return true; }
        void applyLearnedMidiValue (const juce::String&, float) override { ++calls; }
        void midiMappingsChanged() override {}
    } quietHost;

    MidiLearnEngine quiet (quietHost, store);
    store.setMapping ({"tape_speed", MidiMapping::controller, 1, 7}, MidiMappingStore::UndoMode::none);
    const auto mapped = controller (1, 7, 99);
    const auto unmapped = controller (1, 8, 99);
    const auto note = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 99);

    {
        ScopedAllocationCounter counter;
        // Dispatching a mapped controller, an unmapped one and a note must not allocate.
        EXPECT_TRUE (quiet.handleMidiMessage (mapped));
        EXPECT_FALSE (quiet.handleMidiMessage (unmapped));
        EXPECT_FALSE (quiet.handleMidiMessage (note));
        EXPECT_EQ (counter.getCount(), 0u);
    }

    // With a learn target set, capturing the unmapped controller must not allocate either.
    quiet.setLearnTarget ("delay_level");
    {
        ScopedAllocationCounter counter;
        EXPECT_TRUE (quiet.handleMidiMessage (unmapped));
        EXPECT_EQ (counter.getCount(), 0u);
    }

    // Only the mapped controller reached the host; the capture did not.
    EXPECT_EQ (quietHost.calls, 1);
}
