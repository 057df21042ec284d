/*
 * Tests the processor's MIDI-learn path from controller to parameter, command, saved state and
 * undo history. The fixture learns a mapping as the overlay does: learn mode on, a target picked,
 * one controller captured in a processBlock call, the capture assigned, learn mode off. After
 * that, send() pushes controllers through render() and normalisedValue() flushes learned values
 * before reading the host-side parameter. Other tests call applyLearnedMidiValue directly through
 * host(), which skips controller scaling, so they can pass values outside 0..1 or exactly 0.5.
 */
#include "StateTestSupport.h"

#include "support/AllocationCounter.h"

using namespace state_test;

namespace
{
    using UndoMode = MidiMappingStore::UndoMode;

    // JUCE MIDI channels are 1-based here, so channel 2 in a test is the second MIDI channel.
    juce::MidiMessage controller (int channel, int number, int value)
    {
        return juce::MidiMessage::controllerEvent (channel, number, value);
    }

    /** A processor driven as a host does, with the steps of the MIDI-learn
        overlay: learn mode on, pick a target, move a controller, assign. */
    struct ProcessorMidiLearn : SettledProcessorFixture
    {
        // The ASSERTs in this void helper end only the helper on failure, not the calling test, so
        // later expectations may still run and fail with less useful messages.
        static void learn (VornakiteAudioProcessor& p, const juce::String& id, int channel, int number,
                           UndoMode undoMode = UndoMode::undoable)
        {
            auto& engine = p.getMidiLearnEngine();
            engine.setLearnModeActive (true);
            engine.setLearnTarget (id);
            ASSERT_EQ (engine.getLearnTarget(), id);

            // The controller that is moved is captured, not dispatched.
            juce::AudioBuffer<float> block (juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), 32);
            juce::MidiBuffer midi;
            // Only channel and number end up in the saved mapping (see the first test), so the
            // value 99 is arbitrary.
            midi.addEvent (controller (channel, number, 99), 0);
            p.processBlock (block, midi);
            ASSERT_TRUE (engine.hasCapturedMapping());

            // With the default undoable mode, the assignment leaves the "Set MIDI Mapping" step
            // that MappingsFollowRestoreUndoAndRedo undoes and redoes.
            engine.assignCapturedMapping (undoMode);
            // Learn mode must be off again, or later controllers would be captured instead of
            // dispatched.
            engine.setLearnModeActive (false);
        }

        void learn (const juce::String& id, int channel, int number, UndoMode undoMode = UndoMode::undoable)
        {
            learn (processor, id, channel, number, undoMode);
        }

        void send (int channel, int number, int value)
        {
            // The event sits at sample 0 of the fixture's buffer, so the following 32-sample
            // render handles it.
            midi.addEvent (controller (channel, number, value), 0);
            render (32);
        }

        /** The parameter's value as the host sees it, once the learned values
            on their way to the host have arrived. */
        float normalisedValue (const juce::String& id)
        {
            // Without the flush, getValue could still return the value from before the last send.
            processor.flushLearnedValues();
            return processor.findParameter (id)->getValue();
        }

        /** Moves the tape as a locator press does, and lets the block step apply it. */
        void moveTape (float seconds)
        {
            processor.getTransport().locatorTriggered (seconds);
            render (32);
            // Each test checks that the tape really reached the position, so a later locator
            // assertion compares against a known place.
            ASSERT_NEAR (processor.getTransport().getPosition(), seconds, 1.0e-3f);
        }

        /** The engine calls the processor through this interface, on the audio thread. */
        MidiLearnEngineHost& host()
        {
            // Tests use this interface to call applyLearnedMidiValue with normalised values,
            // without going through a MIDI message.
            return (MidiLearnEngineHost&) processor;
        }
    };

    std::unique_ptr<juce::XmlElement> savedMappings (VornakiteAudioProcessor& p)
    {
        // Either a missing state or a missing MidiMappings child gives nullptr. The node is copied
        // so the result outlives the parsed document.
        auto xml = unwrap (save (p));
        auto* node = xml != nullptr ? xml->getChildByName ("MidiMappings") : nullptr;
        return node != nullptr ? std::make_unique<juce::XmlElement> (*node) : nullptr;
    }
} // namespace

//==============================================================================
TEST_F (ProcessorMidiLearn, LearnedControllerDrivesItsParameterIsConsumedAndIsSaved)
{
    // Learn the All Notes Off controller: consumed, it can no longer release notes.
    learn ("wow", 1, 123);

    // A held key lets the test see whether CC 123 (All Notes Off) reached the transport.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    render (32);
    ASSERT_EQ (processor.getTransport().getNumHeldKeys(), 1);

    struct Case
    {
        int value;
        float expected;
    };
    // Controller values scale as value / 127, so 64 gives about 0.504. The final 127 leaves wow at
    // 1.0 for the check on channel 2 below.
    for (const auto c : {Case{127, 1.0f}, Case{0, 0.0f}, Case{64, 64.0f / 127.0f}, Case{127, 1.0f}})
    {
        send (1, 123, c.value);
        EXPECT_FLOAT_EQ (normalisedValue ("wow"), c.expected) << "controller value " << c.value;
    }

    // The key survives four CC 123 messages, so each one was consumed by the mapping.
    EXPECT_EQ (processor.getTransport().getNumHeldKeys(), 1);

    // The same controller on another channel is not learned and reaches the transport.
    send (2, 123, 0);
    // The channel-2 message reached the transport and released the key, while wow kept its 1.0.
    EXPECT_EQ (processor.getTransport().getNumHeldKeys(), 0);
    EXPECT_FLOAT_EQ (normalisedValue ("wow"), 1.0f);

    // The saved state holds exactly one mapping, with the channel and number that were learned.
    const auto mappings = savedMappings (processor);
    ASSERT_NE (mappings, nullptr);
    ASSERT_EQ (mappings->getNumChildElements(), 1);
    const auto* map = mappings->getChildElement (0);
    EXPECT_EQ (map->getStringAttribute ("parameterID"), "wow");
    EXPECT_EQ (map->getStringAttribute ("sourceType"), "cc");
    EXPECT_EQ (map->getIntAttribute ("channel"), 1);
    EXPECT_EQ (map->getIntAttribute ("number"), 123);
}

// Each case first sets 0.5, so every expected value shows a change. For example, NaN is expected
// to give 0.0, which would pass trivially after the -0.2 case without the reset in between.
TEST_F (ProcessorMidiLearn, LearnedValuesAreLimitedToTheParameterRange)
{
    struct Case
    {
        float value;
        float expected;
    };
    for (const auto c : {Case{1.7f, 1.0f}, Case{-0.2f, 0.0f}, Case{0.25f, 0.25f},
                         Case{std::numeric_limits<float>::quiet_NaN(), 0.0f}})
    {
        host().applyLearnedMidiValue ("tape_speed", 0.5f);
        host().applyLearnedMidiValue ("tape_speed", c.value);
        EXPECT_FLOAT_EQ (normalisedValue ("tape_speed"), c.expected) << c.value;
    }

    // An identifier that is neither a command nor a parameter does nothing.
    host().applyLearnedMidiValue ("no_such_thing", 1.0f);
}

TEST_F (ProcessorMidiLearn, MappingsFollowRestoreUndoAndRedo)
{
    learn ("wow", 2, 20);
    learn ("delay_level", 2, 21);
    // This state is taken before the undo and before "drift" is learned, so it holds only the wow
    // and delay_level mappings.
    const auto withTwo = save (processor);

    // A second instance restored from the saved state dispatches both.
    {
        VornakiteAudioProcessor second;
        settle (second);
        load (second, withTwo);
        // No pending state means the restore was applied at once, so the mappings are in place for
        // the block below.
        ASSERT_FALSE (second.hasPendingState());
        EXPECT_EQ (second.getMidiMappingStore().readMappings().size(), 2u);

        juce::AudioBuffer<float> block (juce::jmax (second.getTotalNumInputChannels(), second.getTotalNumOutputChannels()), 32);
        juce::MidiBuffer cc;
        // Both controllers go in at sample 0 of a single block, and both are dispatched.
        cc.addEvent (controller (2, 20, 127), 0);
        cc.addEvent (controller (2, 21, 0), 0);
        second.processBlock (block, cc);
        second.flushLearnedValues();
        EXPECT_FLOAT_EQ (second.findParameter ("wow")->getValue(), 1.0f);
        EXPECT_FLOAT_EQ (second.findParameter ("delay_level")->getValue(), 0.0f);
    }

    // Undo takes the last mapping away, redo brings it back; dispatch follows each.
    auto& undo = processor.getUndoManager();
    send (2, 21, 127);
    ASSERT_FLOAT_EQ (normalisedValue ("delay_level"), 1.0f);

    // delay_level was learned last, so its mapping is the top undo step.
    ASSERT_EQ (undo.getUndoDescription(), "Set MIDI Mapping");
    ASSERT_TRUE (undo.undo());
    send (2, 21, 0);
    // After the undo, CC 21 no longer reaches delay_level, while CC 20 still drives wow.
    EXPECT_FLOAT_EQ (normalisedValue ("delay_level"), 1.0f) << "undone mapping still dispatches";
    send (2, 20, 0);
    EXPECT_FLOAT_EQ (normalisedValue ("wow"), 0.0f);

    ASSERT_TRUE (undo.redo());
    send (2, 21, 0);
    EXPECT_FLOAT_EQ (normalisedValue ("delay_level"), 0.0f) << "redone mapping does not dispatch";

    // A host restore in the same instance replaces the mappings: a controller
    // learned since then stops, the restored ones drive their parameters.
    learn ("drift", 3, 5);
    // "drift" is learned after withTwo was saved, so the restore below must drop its mapping.
    send (3, 5, 127);
    ASSERT_FLOAT_EQ (normalisedValue ("drift"), 1.0f);

    load (processor, withTwo);
    ASSERT_FALSE (processor.hasPendingState());
    EXPECT_EQ (processor.getMidiMappingStore().readMappings().size(), 2u);
    const float restoredDrift = normalisedValue ("drift");
    // The value sent is the opposite extreme of the restored one: if drift is above 0.5 it sends
    // 0, else 127. Any dispatch that still happened would then show as a change.
    send (3, 5, restoredDrift > 0.5f ? 0 : 127);
    EXPECT_FLOAT_EQ (normalisedValue ("drift"), restoredDrift) << "mapping gone with the restore still dispatches";
    send (2, 20, 127);
    send (2, 21, 64);
    EXPECT_FLOAT_EQ (normalisedValue ("wow"), 1.0f);
    EXPECT_FLOAT_EQ (normalisedValue ("delay_level"), 64.0f / 127.0f);

    // Clearing through the engine stops dispatch too.
    processor.getMidiLearnEngine().clearMapping ("wow", UndoMode::undoable);
    // wow was 1.0 from the send at 481, so a value of 0 that got through would show.
    send (2, 20, 0);
    EXPECT_FLOAT_EQ (normalisedValue ("wow"), 1.0f);
}

//==============================================================================
TEST_F (ProcessorMidiLearn, SetLocatorActsOncePerRiseAboveTheMiddle)
{
    learn ("locator_set_2", 1, 30);
    auto& undo = processor.getUndoManager();
    // Clearing the history removes the "Set MIDI Mapping" step, so only the locator sets are
    // counted below.
    undo.clearUndoHistory();

    // Before each step the tape moves on; a step that sets the locator takes
    // that position into "locator_pos_2".
    struct Step
    {
        int value;
        bool sets;
    };
    // Scaled by 1/127, 64 is about 0.504, a rise above 0.5 that sets. 127 stays above and does
    // nothing, 0 releases, and the final 127 rises again. The tape goes 17.25, 24.5, 31.75, 39,
    // 46.25, so the sets happen at 24.5 and 46.25, giving two undo steps.
    const Step steps[] = {{0, false}, {64, true}, {127, false}, {0, false}, {127, true}};
    float tape = 10.0f;
    const float initial = valueOf (processor, "locator_pos_2");
    float locator = initial;
    int expectedSteps = 0;

    for (const auto& step : steps)
    {
        tape += 7.25f;
        moveTape (tape);
        send (1, 30, step.value);

        if (step.sets)
        {
            locator = tape;
            ++expectedSteps;
            // The set arrives on the message loop, so the test waits for it. The other branch
            // pumps 60 ms so that a set made by mistake would have time to show.
            EXPECT_TRUE (runUntil ([&]
                                   { return std::abs (valueOf (processor, "locator_pos_2") - locator) < 0.01f; },
                                   2000));
        }
        else
        {
            testing_support::runMessageLoop (60);
        }

        EXPECT_NEAR (valueOf (processor, "locator_pos_2"), locator, 0.01f) << "controller value " << step.value;
    }

    // Each set is one undo step of its own.
    for (int i = 0; i < expectedSteps; ++i)
    {
        EXPECT_EQ (undo.getUndoDescription(), "Set Locator 2");
        ASSERT_TRUE (undo.undo());
    }

    // Exactly the two sets were undoable, and undoing them restores the starting position.
    EXPECT_FALSE (undo.canUndo());
    EXPECT_FLOAT_EQ (valueOf (processor, "locator_pos_2"), initial);
}

TEST_F (ProcessorMidiLearn, ExactlyHalfCountsAsReleasedForEveryCommand)
{
    moveTape (50.0f);
    auto& transport = processor.getTransport();

    // Go to locator and return to zero follow the value as a held button.
    struct Case
    {
        juce::String id;
        Locator* locator;
    };
    // Locator ids are 1-based and transport indices 0-based: locator_state_3 is getLocator (2).
    for (const auto& c : {Case{"return_to_zero", &transport.getReturnToZeroLocator()},
                          Case{"locator_state_3", &transport.getLocator (2)}})
    {
        // The comparison is strict: 0.50001 presses and 0.5 releases.
        for (const auto v : {0.6f, 0.5f, 1.0f, 0.0f, 0.50001f, 0.5f})
        {
            host().applyLearnedMidiValue (c.id, v);
            EXPECT_EQ (c.locator->isPressed(), v > 0.5f) << c.id << " at " << v;
        }
    }

    // Set Locator: 0.5 releases (and sets nothing), so the next value above it sets again.
    const auto locatorOne = [this]
    { return valueOf (processor, "locator_pos_1"); };

    moveTape (21.0f);
    host().applyLearnedMidiValue ("locator_set_1", 0.6f);
    EXPECT_TRUE (runUntil ([&]
                           { return std::abs (locatorOne() - 21.0f) < 0.01f; },
                           2000));

    moveTape (33.0f);
    // 0.5 counts as a release, so the tape at 33 is not taken.
    host().applyLearnedMidiValue ("locator_set_1", 0.5f);
    testing_support::runMessageLoop (60);
    EXPECT_NEAR (locatorOne(), 21.0f, 0.01f);

    // Because the last value was a release, 0.7 is a new rise and sets the locator to 33.
    host().applyLearnedMidiValue ("locator_set_1", 0.7f);
    EXPECT_TRUE (runUntil ([&]
                           { return std::abs (locatorOne() - 33.0f) < 0.01f; },
                           2000));
    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Set Locator 1");
}

TEST_F (ProcessorMidiLearn, LearnedGoToLocatorAndReturnToZeroPressTheLocatorsNotTheParameters)
{
    learn ("locator_state_1", 1, 40);
    learn ("return_to_zero", 1, 41);
    // The render lets the locator pick up position 40 before it is pressed.
    setParameter ("locator_pos_1", 40.0f);
    render (32);

    auto& transport = processor.getTransport();
    moveTape (75.5f);

    // 64 scales to about 0.504, above the middle, so it presses.
    send (1, 40, 64);
    EXPECT_TRUE (transport.getLocator (0).isPressed());
    // The press moves the tape on the next block step.
    render (32);
    EXPECT_NEAR (transport.getPosition(), 40.0f, 1.0e-3f);
    send (1, 40, 0);
    EXPECT_FALSE (transport.getLocator (0).isPressed());

    moveTape (75.5f);
    send (1, 41, 127);
    EXPECT_TRUE (transport.getReturnToZeroLocator().isPressed());
    render (32);
    EXPECT_NEAR (transport.getPosition(), 0.0f, 1.0e-3f);
    send (1, 41, 0);
    EXPECT_FALSE (transport.getReturnToZeroLocator().isPressed());

    // The raw parameters of the same names never moved.
    EXPECT_FLOAT_EQ (normalisedValue ("locator_state_1"), 0.0f);
    EXPECT_FLOAT_EQ (normalisedValue ("return_to_zero"), 0.0f);
}

TEST_F (ProcessorMidiLearn, SetLocatorToCurrentPosition)
{
    auto& undo = processor.getUndoManager();
    const float before = valueOf (processor, "locator_pos_1");
    moveTape (75.5f);

    // Neither 3 nor -1 sets a locator; the canUndo check shows no undo step was added.
    for (const auto index : {3, -1})
        processor.setLocatorToCurrentPosition (index);

    EXPECT_FALSE (undo.canUndo());

    // Index 0 is locator_pos_1 and "Set Locator 1".
    processor.setLocatorToCurrentPosition (0);
    EXPECT_NEAR (valueOf (processor, "locator_pos_1"), 75.5f, 0.01f);
    EXPECT_NEAR (processor.getTransport().getLocator (0).getPosition(), 75.5f, 0.01f);
    EXPECT_EQ (undo.getUndoDescription(), "Set Locator 1");

    ASSERT_TRUE (undo.undo());
    EXPECT_FLOAT_EQ (valueOf (processor, "locator_pos_1"), before);
    EXPECT_FALSE (undo.canUndo());
}

//==============================================================================
TEST_F (ProcessorMidiLearn, TargetNamesAndWhatCanBeLearned)
{
    struct Case
    {
        const char* id;
        const char* name;
        bool learnable;
    };
    // A null name means the name is not checked. locator_set_4 names itself and cannot be learned.
    const Case cases[] = {
        {"return_to_zero", "Return to Zero", true},
        {"locator_state_2", "Go To Locator 2", true},
        {"locator_set_3", "Set Locator 3", true},
        {"tape_speed", "Tape Speed", true},
        {"output_bus_2", nullptr, true},
        {"locator_set_4", "locator_set_4", false},
        {"no_such_thing", "no_such_thing", false},
    };

    auto& engine = processor.getMidiLearnEngine();

    for (const auto& c : cases)
    {
        if (c.name != nullptr)
        {
            EXPECT_EQ (processor.getMidiLearnTargetName (c.id), c.name);
        }

        // Setting "wow" first means a rejected target leaves "wow" in place, which shows it was
        // rejected.
        engine.setLearnTarget ("wow");
        engine.setLearnTarget (c.id);
        EXPECT_EQ (engine.getLearnTarget(), c.learnable ? juce::String (c.id) : juce::String ("wow")) << c.id;
    }

    engine.setLearnModeActive (false);
}

TEST_F (ProcessorMidiLearn, LearnModePageRules)
{
    using Pages = VornakiteAudioProcessor;

    struct Case
    {
        int overlay;
        int modal;
        bool keyboard;
        bool learnOn;
        int pageAfter;
        bool keyboardAfter;
        int keyboardCalls;
        int uiCalls;
    };

    // Columns: the starting pages and keyboard, then the learn state, page and keyboard after
    // switching learn on, then how many keyboard and UI-state notices the listener got.
    const Case cases[] = {
        // Tape editor open, keyboard shown: everything closes.
        {Pages::tapeEditorPage, Pages::noPage, true, true, Pages::noPage, false, 1, 1},
        // Nothing open.
        {Pages::noPage, Pages::noPage, false, true, Pages::noPage, false, 0, 1},
        // Missing samples over the output page: both close.
        {Pages::outputAssignmentPage, Pages::missingSamplesPage, false, true, Pages::noPage, false, 0, 1},
        // The cassette save page keeps learn mode off and changes nothing.
        {Pages::tapeEditorPage, Pages::cassetteSavePage, true, false, Pages::cassetteSavePage, true, 0, 0},
    };

    for (const auto& c : cases)
    {
        // Each case uses a fresh processor, so pages, learn mode and counts start from nothing.
        VornakiteAudioProcessor p;
        p.setOverlayPage (c.overlay);
        if (c.modal != Pages::noPage)
            p.showModalPage (c.modal);
        p.setVirtualKeyboardVisible (c.keyboard);

        // The listener is added after the setup, so it counts only what setMidiLearnActive sends.
        CountingListener listener;
        p.addUIListener (&listener);
        p.setMidiLearnActive (true);

        EXPECT_EQ (p.isMidiLearnActive(), c.learnOn);
        EXPECT_EQ (p.getOverlayPage(), c.pageAfter);
        EXPECT_EQ (p.isVirtualKeyboardVisible(), c.keyboardAfter);
        EXPECT_EQ (listener.keyboard, c.keyboardCalls);
        EXPECT_EQ (listener.uiState, c.uiCalls);

        // Once on, switching on again does nothing; switching off tells the
        // listeners once and leaves the pages as they are.
        if (c.learnOn)
        {
            p.setMidiLearnActive (true);
            // Still 1: switching on twice sends no second notice.
            EXPECT_EQ (listener.uiState, 1);

            p.setOverlayPage (Pages::installedPacksPage);
            p.setMidiLearnActive (false);
            EXPECT_FALSE (p.isMidiLearnActive());
            EXPECT_FALSE (p.getMidiLearnEngine().isLearnModeActive());
            EXPECT_EQ (p.getOverlayPage(), Pages::installedPacksPage);
            // 3 is the earlier notice plus one for the page change plus one for switching off.
            EXPECT_EQ (listener.uiState, 3);
        }

        p.removeUIListener (&listener);
    }
}

//==============================================================================
TEST_F (ProcessorMidiLearn, LearnedControllersAllocateNothingOnTheAudioThread)
{
    // There is one mapping of each kind: a parameter, Return to Zero, Go To Locator and Set
    // Locator.
    learn ("wow", 1, 20);
    learn ("return_to_zero", 1, 21);
    learn ("locator_state_1", 1, 22);
    learn ("locator_set_1", 1, 23);

    // The view shares the fixture buffer's channels and is built before the counter starts, so
    // only processBlock is counted.
    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), 64);

    for (const int value : {127, 0, 90})
    {
        midi.clear();
        for (const int number : {20, 21, 22, 23})
            midi.addEvent (controller (1, number, value), 0);
        // A second CC 20 at sample 40 carries value / 2. The last pass sends 90, which leaves wow
        // at 45/127.
        midi.addEvent (controller (1, 20, value / 2), 40);

        // Only allocations made inside processBlock are counted.
        ScopedAllocationCounter counter;
        processor.processBlock (view, midi);
        EXPECT_EQ (counter.getCount(), 0u) << "controller value " << value;
    }

    EXPECT_FLOAT_EQ (normalisedValue ("wow"), 45.0f / 127.0f);
    // This lets what the blocks posted, such as locator sets, run before the test ends.
    testing_support::runMessageLoop (80);
}

TEST_F (ProcessorMidiLearn, ASetLocatorRequestDiesWithItsProcessor)
{
    // A request raised just before the processor goes away is never delivered
    // to it (a sanitiser build would catch a late delivery).
    {
        VornakiteAudioProcessor doomed;
        ((MidiLearnEngineHost&) doomed).applyLearnedMidiValue ("locator_set_1", 1.0f);
    }

    // The pump gives a late delivery the chance to happen; the fixture's own processor gets no
    // undo step from it.
    testing_support::runMessageLoop (60);
    EXPECT_FALSE (processor.getUndoManager().canUndo());
}

TEST_F (ProcessorMidiLearn, LearnedControllersStillDispatchAfterAPatchLoad)
{
    learn ("wow", 1, 20);

    // A patch that brings mappings of its own: the instance's mappings stay.
    const juce::String patch = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Vornakite stateFormatVersion=\"2\">"
                               "<PARAM id=\"wow\" value=\"0.1\"/>"
                               "<MidiMappings><Map parameterID=\"flutter\" sourceType=\"0\" channel=\"1\" number=\"21\"/></MidiMappings>"
                               "</Vornakite>";
    juce::MemoryInputStream stream (patch.toRawUTF8(), patch.getNumBytesAsUTF8(), false);
    ASSERT_EQ (processor.loadPatch (stream, "Any", "SomePack", 2, true, "Any.dravo"), (LoadResult{0, 2}));

    // The earlier mapping still drives wow, even though the patch set wow to 0.1.
    send (1, 20, 127);
    EXPECT_FLOAT_EQ (normalisedValue ("wow"), 1.0f);

    const float flutterBefore = normalisedValue ("flutter");
    // The patch's own flutter mapping on CC 21 was not installed, so flutter stays where it was.
    send (1, 21, 0);
    EXPECT_FLOAT_EQ (normalisedValue ("flutter"), flutterBefore);
}
