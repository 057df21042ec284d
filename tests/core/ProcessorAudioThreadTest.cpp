#include "RecordingFixture.h"

#include "engine/MessagePosts.h"
#include "support/AllocationCounter.h"
#include "support/HostPlayHead.h"

#include <atomic>
#include <thread>

using namespace recordingTests;

namespace
{
    struct ProcessorAudioThread : RecordingFixture
    {
        void renderBlockWith (juce::MidiBuffer& blockMidi)
        {
            buffer.clear();
            processor.processBlock (buffer, blockMidi);
        }
    };

    /**
        Runs processBlock on an audio thread of its own until stopped, the way a
        host does, and counts what each call posts to the message thread and
        allocates or frees (its MIDI is prepared outside the counted call).
    */
    struct AudioThread
    {
        explicit AudioThread (ProcessorAudioThread& f)
            : fixture (f)
        {
        }
        ~AudioThread() { stop(); }

        void start()
        {
            thread = std::thread ([this]
                                  { run(); });
        }

        void stop()
        {
            running = false;

            if (thread.joinable())
                thread.join();
        }

        /** Waits, with the message loop running, until the audio thread has rendered n more blocks. */
        bool renderAtLeast (int n)
        {
            const auto target = blocks.load() + n;
            const auto end = juce::Time::getMillisecondCounter() + 30000;

            while (blocks.load() < target && juce::Time::getMillisecondCounter() < end)
                testing_support::runMessageLoop (1);

            return blocks.load() >= target;
        }

        /** Runs the message loop (the audio thread rendering) until done() holds; bounded. */
        bool waitFor (const std::function<bool()>& done)
        {
            const auto end = juce::Time::getMillisecondCounter() + 30000;

            while (!done() && juce::Time::getMillisecondCounter() < end)
                testing_support::runMessageLoop (1);

            return done();
        }

        void run()
        {
            juce::MidiBuffer midi;
            midi.ensureSize (256);
            int key = 36;

            while (running)
            {
                midi.clear();

                if (playKeys.load())
                {
                    // Transport keys, one pressed and released per block in turn.
                    midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
                    midi.addEvent (juce::MidiMessage::noteOff (1, key), 256);
                    key = key == 46 ? 36 : key + 1;
                }

                const auto postsBefore = MessagePosts::postsOnThisThread();

                {
                    ScopedAllocationCounter counter;
                    fixture.renderBlockWith (midi);
                    allocations += (int) counter.getCount();
                }

                posts += MessagePosts::postsOnThisThread() - postsBefore;
                ++blocks;
            }
        }

        ProcessorAudioThread& fixture;
        std::thread thread;
        std::atomic<bool> running{true}, playKeys{false};
        std::atomic<int> blocks{0}, posts{0}, allocations{0};
    };

} // namespace

TEST_F (ProcessorAudioThread, BlocksPostNothingAndAllocateNothingThroughTransportSamplesRecordingAndKeys)
{
    juce::TemporaryFile sampleFolder;
    const auto sine = testing_support::writeSineWav (sampleFolder.getFile().getChildFile ("sine.wav"), 440.0, 1.0);

    testing_support::HostPlayHead playHead;
    processor.setPlayHead (&playHead);
    setParameter ("synchro_start", 1.0f);

    AudioThread audio (*this);
    audio.start();
    ASSERT_TRUE (audio.renderAtLeast (10));

    auto& transport = processor.getTransport();

    // The host starts and stops its transport.
    for (int i = 0; i < 3; ++i)
    {
        playHead.playing = true;
        ASSERT_TRUE (audio.waitFor ([&]
                                    { return transport.isPlaying(); }));
        playHead.playing = false;
        ASSERT_TRUE (audio.waitFor ([&]
                                    { return !transport.isPlaying(); }));
    }

    // Samples swapped in on the audio thread, and swapped out again.
    for (int i = 0; i < 2; ++i)
    {
        processor.getClipData (3).setLocation ({SampleLocation::file, {}, sine.getFullPathName()}, ClipData::Undo::no);
        ASSERT_TRUE (audio.waitFor ([&]
                                    { return !processor.getTrack (3).isLoading() && processor.getTrack (3).getSampleLengthInSeconds() > 0.0f; }));
        processor.getClipData (3).setLocation ({}, ClipData::Undo::no);
        ASSERT_TRUE (audio.waitFor ([&]
                                    { return processor.getTrack (3).getSampleLengthInSeconds() <= 0.0f; }));
    }

    // A recording pass, started and stopped.
    setParameter ("rec_enabled_1", 1.0f);
    ASSERT_TRUE (audio.waitFor ([&]
                                { return processor.isRecordEnabled (1); }));
    transport.toggleRecord (true);
    transport.requestPlay (true);
    ASSERT_TRUE (audio.waitFor ([&]
                                { return transport.isRecording() && processor.isTrackRecording (1); }));
    ASSERT_TRUE (audio.renderAtLeast (100));
    transport.toggleRecord (true);
    ASSERT_TRUE (audio.waitFor ([&]
                                { return events[0].finished >= 1 && !processor.isTrackRecording (1); }));
    setParameter ("rec_enabled_1", 0.0f);

    // The transport and locator keys, played on the audio thread.
    audio.playKeys = true;
    ASSERT_TRUE (audio.renderAtLeast (200));
    audio.playKeys = false;
    ASSERT_TRUE (audio.renderAtLeast (10));

    audio.stop();
    processor.setPlayHead (nullptr);

    EXPECT_EQ (audio.posts.load(), 0);
    EXPECT_EQ (audio.allocations.load(), 0);
    sampleFolder.getFile().deleteRecursively();
}
