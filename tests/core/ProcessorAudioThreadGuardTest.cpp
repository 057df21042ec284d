// processBlock on an audio thread of its own, under the audio-thread guard,
// while the message loop turns on the test's thread: no heap operation, lock,
// wait or wake on any path a host drives.

#include "ProcessorGuardFixture.h"

using namespace guardTests;

TEST_F (ProcessorAudioThreadGuard, Idle)
{
    auto& a = startAudio();
    ASSERT_TRUE (a.renderAtLeast (200));
    expectNothingCounted();
}

TEST_F (ProcessorAudioThreadGuard, FourTracksPlaying)
{
    auto& a = startFourTracksPlaying();
    ASSERT_TRUE (a.waitFor ([this]
                            { return processor.getTransport().isPlaying(); }));
    ASSERT_TRUE (a.renderAtLeast (300));
    EXPECT_TRUE (processor.getTransport().isPlaying());
    expectNothingCounted();
}

TEST_F (ProcessorAudioThreadGuard, TransportKeysAndPitchNotes)
{
    // Every transport key (36 to 46) and a run of pitch notes, each pressed
    // and released in turn, with the pitch wheel moving.
    host = [] (int block, juce::MidiBuffer& events)
    {
        const int key = 36 + block % 11;
        const int pitch = 48 + (block * 5) % 25;
        events.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
        events.addEvent (juce::MidiMessage::noteOn (1, pitch, (juce::uint8) 90), 10);
        events.addEvent (juce::MidiMessage::pitchWheel (1, (block * 997) % 16384), 100);
        events.addEvent (juce::MidiMessage::noteOff (1, key), 256);
        events.addEvent (juce::MidiMessage::noteOff (1, pitch), 300);
    };

    auto& a = startAudio();
    ASSERT_TRUE (a.renderAtLeast (400));
    expectNothingCounted();
}

TEST_F (ProcessorAudioThreadGuard, AutomationOfEveryContinuousParameterInEveryBlock)
{
    // The host applies its automation on the audio thread before each block
    // (JUCE's wrapper does it outside processBlock); what processBlock then
    // does with every new value is guarded.
    std::vector<juce::AudioProcessorParameter*> automated;

    for (auto* p : processor.getParameters())
        if (!p->isDiscrete() && p->isAutomatable())
            automated.push_back (p);

    ASSERT_GT (automated.size(), 20u);

    host = [&automated] (int block, juce::MidiBuffer&)
    {
        for (size_t i = 0; i < automated.size(); ++i)
            automated[i]->setValueNotifyingHost (0.5f + 0.5f * std::sin (0.05f * (float) block + (float) i));
    };

    auto& a = startFourTracksPlaying();
    ASSERT_TRUE (a.renderAtLeast (400));
    expectNothingCounted();
}

TEST_F (ProcessorAudioThreadGuard, HostStartAndStop)
{
    setParameter ("synchro_start", 1.0f);
    auto& transport = processor.getTransport();
    auto& a = startAudio();

    for (int i = 0; i < 4; ++i)
    {
        playHead.playing = true;
        ASSERT_TRUE (a.waitFor ([&]
                                { return transport.isPlaying(); }));
        ASSERT_TRUE (a.renderAtLeast (5));
        playHead.playing = false;
        ASSERT_TRUE (a.waitFor ([&]
                                { return !transport.isPlaying(); }));
        ASSERT_TRUE (a.renderAtLeast (5));
    }

    expectNothingCounted();
}

TEST_F (ProcessorAudioThreadGuard, MidiPanic)
{
    // Notes held, then the panic a host sends: note-off for every note on
    // every channel in one block, then all-notes-off on every channel.
    host = [] (int block, juce::MidiBuffer& events)
    {
        if (block % 4 == 0)
        {
            for (int note = 36; note < 84; ++note)
                events.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), note - 36);
            return;
        }

        if (block % 4 != 2)
            return;

        for (int channel = 1; channel <= 16; ++channel)
            for (int note = 0; note < 128; ++note)
                events.addEvent (juce::MidiMessage::noteOff (channel, note), 0);

        for (int channel = 1; channel <= 16; ++channel)
            events.addEvent (juce::MidiMessage::allNotesOff (channel), 1);
    };

    auto& a = startAudio();
    ASSERT_TRUE (a.renderAtLeast (100));
    expectNothingCounted();
    EXPECT_EQ (processor.getTransport().getNumHeldKeys(), 0);
}

TEST_F (ProcessorAudioThreadGuard, LearnedControllerMoving)
{
    processor.getMidiMappingStore().setMapping ({"wow", MidiMapping::controller, 1, 20}, MidiMappingStore::UndoMode::none);
    processor.getMidiMappingStore().setMapping ({"level_2", MidiMapping::controller, 1, 21}, MidiMappingStore::UndoMode::none);
    processor.getMidiLearnEngine().rebuildMappingTable();

    std::atomic<bool> moving{true};
    host = [&moving] (int block, juce::MidiBuffer& events)
    {
        if (!moving.load())
            return;

        events.addEvent (juce::MidiMessage::controllerEvent (1, 20, block % 128), 0);
        events.addEvent (juce::MidiMessage::controllerEvent (1, 21, 127 - block % 128), 200);
        events.addEvent (juce::MidiMessage::controllerEvent (1, 20, (block + 64) % 128), 400);
    };

    auto& a = startAudio();
    ASSERT_TRUE (a.renderAtLeast (300));
    moving = false;
    ASSERT_TRUE (a.renderAtLeast (2));
    expectNothingCounted();
}

TEST_F (ProcessorAudioThreadGuard, HostBlockTwiceThePreparedSize)
{
    hostBuffer.setSize (hostBuffer.getNumChannels(), 2 * hostBlock);
    host = [] (int block, juce::MidiBuffer& events)
    {
        events.addEvent (juce::MidiMessage::noteOn (1, 48 + block % 12, (juce::uint8) 100), 700);
        events.addEvent (juce::MidiMessage::noteOff (1, 48 + block % 12), 1000);
    };

    auto& a = startFourTracksPlaying();
    ASSERT_TRUE (a.renderAtLeast (200));
    expectNothingCounted();
}
