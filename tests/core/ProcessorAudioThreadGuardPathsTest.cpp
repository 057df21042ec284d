// Recording, host automation of the switches, learned transport commands and
// a processor made off the message thread, on a guarded audio thread: no heap
// operation, lock, wait or wake on the audio thread.

#include "ProcessorGuardFixture.h"

using namespace guardTests;

TEST_F (ProcessorAudioThreadGuard, RecordingStartsAndStopsOnFourArmedTracks)
{
    // Four passes on four armed tracks: the audio thread starts each in a
    // block, and ends it in a block (the host's stop key) or sees it ended
    // by the Record button; the takes land in between.
    GuardRecordingSetUp recording (*this);
    feedInputs = true;
    std::atomic<int> stopKeyAt{-10};
    host = [&stopKeyAt] (int block, juce::MidiBuffer& events)
    {
        if (block == stopKeyAt.load())
            events.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
        else if (block == stopKeyAt.load() + 1)
            events.addEvent (juce::MidiMessage::noteOff (1, 36), 0);
    };

    auto& transport = processor.getTransport();
    auto& a = startAudio();
    ASSERT_TRUE (a.renderAtLeast (4));

    for (int pass = 1; pass <= 4; ++pass)
    {
        SCOPED_TRACE (pass);
        // Under the two seconds the capture buffers, whatever the writers do.
        transport.toggleRecord (true);
        transport.requestPlay (true);
        allowBlocks (60);
        ASSERT_TRUE (a.waitFor ([&]
                                { return recording.every ([&] (int t)
                                                          { return recording.events[(size_t) t - 1].started.load() >= pass; }); }));

        if (pass % 2 == 1)
        {
            stopKeyAt = a.getBlocksRendered() + 2;
        }
        else
        {
            transport.toggleRecord (true);
            transport.setStopHeld (true);
            transport.setStopHeld (false);
        }

        allowBlocks (60);

        ASSERT_TRUE (a.waitFor ([&]
                                { return !transport.isRecording() && !transport.isTapeMoving(); }));
        ASSERT_TRUE (a.waitFor ([&]
                                { return recording.every ([&] (int t)
                                                          { return recording.events[(size_t) t - 1].finished.load() >= pass && !processor.isTrackRecording (t); }); }));
    }

    expectNothingCounted();

    for (int t = 1; t <= 4; ++t)
    {
        EXPECT_EQ (recording.events[(size_t) t - 1].finished.load(), 4) << t;
        EXPECT_EQ (processor.getTrack (t).getFailedTakeCount(), 0) << t;
        EXPECT_EQ (processor.getTrack (t).getLocation().scheme, SampleLocation::file) << t;
    }
}

TEST_F (ProcessorAudioThreadGuard, HostAutomationOfEverySwitch)
{
    // JUCE's wrapper applies automation on the audio thread between blocks,
    // telling the parameter's listeners under its own listener lock. The
    // guard opens in the first listener JUCE calls (added last, called
    // first) and covers the processor's own reaction to every switch.
    struct GuardOpener : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override
        {
            if (!guard.has_value())
                guard.emplace();
        }

        void parameterGestureChanged (int, bool) override {}

        std::optional<testing_support::ScopedAudioThreadGuard> guard;
    };

    std::vector<juce::AudioProcessorParameter*> switchParameters;
    for (const auto* id : {"rec_enabled_1", "rec_enabled_2", "rec_enabled_3", "rec_enabled_4", "return_to_zero",
                           "locator_state_1", "locator_state_2", "locator_state_3", "fast_forward", "rewind"})
        switchParameters.push_back (processor.findParameter (id));

    for (auto* p : switchParameters)
        ASSERT_NE (p, nullptr);

    GuardRecordingSetUp recording (*this);
    feedInputs = true;
    GuardOpener opener;
    for (auto* p : switchParameters)
        p->addListener (&opener);

    AudioThreadCounts listenerCounts; // audio thread; read once it is joined
    int missed = 0;

    // The host plays (the wind and locator switches act only then), and each
    // block one switch changes: every switch on and off many times.
    playHead.playing = true;
    host = [&] (int block, juce::MidiBuffer&)
    {
        // From the thread's first block on: before it the thread is nobody's
        // audio thread yet, and asking costs one lock, once.
        if (block == 0)
            return;

        auto* p = switchParameters[(size_t) (block / 3) % switchParameters.size()];
        opener.guard.reset();
        p->setValueNotifyingHost (p->getValue() > 0.5f ? 0.0f : 1.0f);

        if (!opener.guard.has_value())
        {
            ++missed;
            return;
        }

        const auto c = opener.guard->getCounts();
        opener.guard.reset();
        listenerCounts.heap += c.heap;
        listenerCounts.locks += c.locks;
        listenerCounts.tryLocks += c.tryLocks;
        listenerCounts.waits += c.waits;
        listenerCounts.wakes += c.wakes;
    };

    auto& transport = processor.getTransport();
    auto& a = startAudio();
    transport.toggleRecord (true);
    ASSERT_TRUE (a.renderAtLeast (600));
    expectNothingCounted();

    for (auto* p : switchParameters)
        p->removeListener (&opener);

    EXPECT_EQ (missed, 0);
    EXPECT_EQ (listenerCounts.total(), 0u) << describeGuardCounts (listenerCounts);
}

TEST_F (ProcessorAudioThreadGuard, LearnedTransportCommandsAndSwitches)
{
    // Controllers learned for the transport commands and the switches, moved
    // up and down while the host plays and the tape records.
    const char* learned[] = {"return_to_zero", "locator_state_1", "locator_state_3", "locator_set_2",
                             "rec_enabled_1", "rec_enabled_4", "fast_forward", "rewind"};
    auto& store = processor.getMidiMappingStore();

    for (int i = 0; i < (int) std::size (learned); ++i)
        store.setMapping ({learned[i], MidiMapping::controller, 1, 30 + i}, MidiMappingStore::UndoMode::none);

    processor.getMidiLearnEngine().rebuildMappingTable();

    GuardRecordingSetUp recording (*this);
    feedInputs = true;
    playHead.playing = true;
    host = [count = (int) std::size (learned)] (int block, juce::MidiBuffer& events)
    {
        const int controller = 30 + (block / 2) % count;
        events.addEvent (juce::MidiMessage::controllerEvent (1, controller, block % 2 == 0 ? 127 : 0), 100);
    };

    auto& transport = processor.getTransport();
    auto& a = startAudio();
    transport.toggleRecord (true);
    transport.requestPlay (true);
    ASSERT_TRUE (a.renderAtLeast (600));
    expectNothingCounted();
}

TEST_F (ProcessorAudioThreadGuard, MidiFloodKeepsTheNoteReleases)
{
    // More events in one block than the block holds: thousands of notes,
    // then the releases of the keys held. No key stays held.
    host = [] (int block, juce::MidiBuffer& events)
    {
        if (block % 2 == 1)
            return;

        for (int i = 0; i < FixedBlockAdapter::maxMidiEvents + 1000; ++i)
            events.addEvent (juce::MidiMessage::noteOn (1, 48 + i % 37, (juce::uint8) 100), 5);

        for (int note = 48; note <= 84; ++note)
            events.addEvent (juce::MidiMessage::noteOff (1, note), 6);
    };

    blockMidi.ensureSize (32 * (FixedBlockAdapter::maxMidiEvents + 2000));
    auto& a = startAudio();
    // Each flooded block is tens of thousands of events: a few blocks show it,
    // with a bound a slow sanitized build on a loaded machine stays inside.
    ASSERT_TRUE (a.renderAtLeast (6, 300000));
    expectNothingCounted();
    EXPECT_EQ (processor.getTransport().getNumHeldKeys(), 0);
}

TEST (ProcessorAudioThreadGuardOffThread, ProcessorMadeOnAHostThreadRecordsAndNeverDefersForEver)
{
    // A host thread that is not the message thread makes the processor, as
    // Linux hosts do; the message thread then drives its transport and the
    // audio thread records. The folders and the listeners outlive the
    // processor, and the audio thread stops first, however the test ends.
    juce::TemporaryFile folders;
    folders.getFile().createDirectory();
    DataFolders::ScopedOverride folderOverride (folders.getFile());
    std::array<GuardTakeEvents, 4> events;

    std::unique_ptr<VornakiteAudioProcessor> made;
    std::thread hostThread ([&made]
                            {
                                made = std::make_unique<VornakiteAudioProcessor>();
                                auto layout = made->getBusesLayout();
                                for (auto& input : layout.inputBuses)
                                    input = juce::AudioChannelSet::stereo();
                                made->setBusesLayout (layout);
                                made->prepareToPlay (ProcessorFixture::sampleRate, ProcessorFixture::hostBlock); });
    hostThread.join();
    ASSERT_NE (made, nullptr);
    auto& processor = *made;

    for (int t = 1; t <= 4; ++t)
    {
        for (const auto& [id, value] : {std::pair<juce::String, float> ("rec_input_", (float) t), {"rec_input_mode_", 0.0f}, {"rec_enabled_", 1.0f}})
            if (auto* p = processor.findParameter (id + juce::String (t)))
                p->setValueNotifyingHost (p->convertTo0to1 (value));

        processor.getTrack (t).addListener (&events[(size_t) t - 1]);
    }

    const auto every = [&events] (auto condition)
    { return std::all_of (events.begin(), events.end(), condition); };

    juce::AudioBuffer<float> hostBuffer (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), ProcessorFixture::hostBlock);
    juce::MidiBuffer none;

    // A host paced by its device, let on block by block: however many blocks
    // the takes run, they stay under the two seconds the capture
    // buffers, whatever the writer does meanwhile.
    GuardedAudioThread audio (
        {},
        [&] (int block)
        {
            for (int ch = 0; ch < hostBuffer.getNumChannels(); ++ch)
                for (int i = 0; i < hostBuffer.getNumSamples(); ++i)
                    hostBuffer.setSample (ch, i, 0.25f * std::sin (0.02f * (float) (block * hostBuffer.getNumSamples() + i)));

            processor.processBlock (hostBuffer, none);
        },
        8);
    audio.start();
    ASSERT_TRUE (audio.renderAllowed());

    // The Record button on the message thread readies every track, which
    // then captures from the pass's first block.
    auto& transport = processor.getTransport();
    transport.toggleRecord (true);
    audio.allowBlocks (60);
    transport.requestPlay (true);
    ASSERT_TRUE (audio.waitFor ([&]
                                { return every ([] (const GuardTakeEvents& e)
                                                { return e.started.load() == 1; }); }));
    // A take begins before its first block: the passes capture a stretch
    // before it ends, however late the audio thread runs.
    ASSERT_TRUE (audio.renderUntil (audio.allowBlocks (10)));
    transport.toggleRecord (true);
    audio.allowBlocks (60);
    ASSERT_TRUE (audio.waitFor ([&]
                                { return every ([] (const GuardTakeEvents& e)
                                                { return e.finished.load() == 1; }); }));
    audio.stop();

    const auto counts = audio.getCounts();
    EXPECT_EQ (counts.total(), 0u) << describeGuardCounts (counts);

    for (int t = 1; t <= 4; ++t)
    {
        EXPECT_EQ (processor.getTrack (t).getFailedTakeCount(), 0) << t << ": " << events[(size_t) t - 1].failures;
        EXPECT_EQ (processor.getTrack (t).getLocation().scheme, SampleLocation::file) << t;
        processor.getTrack (t).removeListener (&events[(size_t) t - 1]);
    }

    std::thread ([&made]
                 { made.reset(); })
        .join();
}
