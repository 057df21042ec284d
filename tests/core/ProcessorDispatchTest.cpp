/*
 * Checks how input reaches the transport and how parameters drive outputs: host MIDI and the
 * keyboard queue set the held keys and pitch ratio, tape_speed maps to a target speed, output bus
 * and mode parameters set the assignment text, and findParameter looks beyond the parameter tree.
 * ProcessorFixture provides the processor, the midi buffer, render and setParameter.
 */
#include "support/ProcessorFixture.h"

using ProcessorDispatch = ProcessorFixture;

TEST_F (ProcessorDispatch, HostMidiReachesTheTransport)
{
    midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 0);
    render();
    EXPECT_EQ (processor.getTransport().getNumHeldKeys(), 1);
    // Key 72 gives a pitch ratio of 2.0, one octave.
    EXPECT_NEAR (processor.getTransport().getPitchRatio(), 2.0, 1.0e-6);

    midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 0), 0); // velocity 0 releases
    render();
    EXPECT_EQ (processor.getTransport().getNumHeldKeys(), 0);

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
    render();
    EXPECT_EQ (processor.getTransport().getNumHeldKeys(), 2);

    // All-notes-off on channel 3 also clears keys held on channel 1.
    midi.addEvent (juce::MidiMessage::allNotesOff (3), 0);
    render();
    EXPECT_EQ (processor.getTransport().getNumHeldKeys(), 0);
}

TEST_F (ProcessorDispatch, KeyboardQueueOverflowTurnsAllNotesOffAfterTheKeptEvents)
{
    struct Case
    {
        int events;
        int expectedHeld;
    };

    // Keys cycle through the 37 notes 48 to 84, so 511 events hold at most 37 keys. 600 events
    // overflow the queue, and the all-notes-off placed after the kept events leaves none held.
    for (const auto c : {Case{5, 5}, Case{511, 37}, Case{600, 0}})
    {
        for (int i = 0; i < c.events; ++i)
            processor.keyboardNoteOn (48 + i % 37, 1.0f);

        render (32);
        EXPECT_EQ (processor.getTransport().getNumHeldKeys(), c.expectedHeld) << c.events << " events";

        // Releases everything between cases so each count starts from zero.
        processor.keyboardAllNotesOff();
        render (32);
        ASSERT_EQ (processor.getTransport().getNumHeldKeys(), 0);
    }
}

TEST_F (ProcessorDispatch, KeyboardIgnoresNotesOutsideTheMidiRange)
{
    // Notes -1 and 128 are dropped; only 60 is held.
    processor.keyboardNoteOn (-1, 1.0f);
    processor.keyboardNoteOn (128, 1.0f);
    processor.keyboardNoteOn (60, 1.0f);
    render (32);
    EXPECT_EQ (processor.getTransport().getNumHeldKeys(), 1);
}

TEST_F (ProcessorDispatch, TapeSpeedCurve)
{
    // A key is held before the speed checks.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    render();

    struct Case
    {
        float value;
        double speed;
    };
    // Expected mapping: 0 gives 0, 0.25 gives 0.75, 0.5 gives 1, 0.75 gives 1.25, 1 gives 2.
    for (const auto c : {Case{0.5f, 1.0}, Case{0.0f, 0.0}, Case{1.0f, 2.0}, Case{0.75f, 1.25}, Case{0.25f, 0.75}})
    {
        setParameter ("tape_speed", c.value);
        render();
        EXPECT_NEAR (processor.getTransport().getTargetSpeed(), c.speed, 1.0e-5) << c.value;
    }
}

TEST_F (ProcessorDispatch, OutputAssignmentsFollowTheirParameters)
{
    EXPECT_EQ (processor.getOutputAssignmentText (0), "Output 1 L/R");
    EXPECT_EQ (processor.getOutputAssignmentText (6), "Output 7 L/R");

    struct Case
    {
        int output;
        float bus;
        float mode;
        const char* text;
    };
    // The bus value is the 1-based output number; mode 1 gives L/R, 2 Left, 3 Right, and 0 gives
    // None whatever the bus.
    const Case cases[] = {
        {2, 3.0f, 1.0f, "Output 3 L/R"},
        {6, 7.0f, 3.0f, "Output 7 Right"},
        {4, 1.0f, 2.0f, "Output 1 Left"},
        {5, 6.0f, 0.0f, "None"},
    };

    for (const auto& c : cases)
    {
        // Parameter IDs are numbered from 1 while getOutputAssignmentText takes an index from 0.
        setParameter ("output_bus_" + juce::String (c.output + 1), c.bus);
        setParameter ("output_mode_" + juce::String (c.output + 1), c.mode);
        EXPECT_EQ (processor.getOutputAssignmentText (c.output), c.text);
    }

    // Output index 7 defaults to None, unlike indexes 0 and 6.
    EXPECT_EQ (processor.getOutputAssignmentText (7), "None");
    EXPECT_EQ (VornakiteAudioProcessor::getLogicalOutputName (5), "Delay");
    EXPECT_EQ (VornakiteAudioProcessor::getLogicalOutputName (7), "");
}

TEST_F (ProcessorDispatch, FindParameterFindsTreeAndRawParameters)
{
    EXPECT_NE (processor.findParameter ("fast_forward"), nullptr);
    EXPECT_NE (processor.findParameter ("wow"), nullptr);
    EXPECT_EQ (processor.findParameter ("no_such_parameter"), nullptr);
    // fast_forward is found by findParameter but is not in the tree, so findParameter also
    // searches parameters outside it.
    EXPECT_EQ (processor.getParameterTree().getParameter ("fast_forward"), nullptr);
}
