// Recording with the audio on a thread of its own, as a host runs it: the
// capture, the session hand-over, the take render, the file writer and the
// message thread all meet here. Run under ThreadSanitizer (CTest label "tsan").

#include "RecordingFixture.h"

#include <atomic>
#include <thread>

using namespace recordingTests;

using RecordingThreads = RecordingFixture;

TEST_F (RecordingThreads, ArmRecordStopAndRenderWithTheAudioOnItsOwnThread)
{
    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};

    // Track 1 is armed on the message thread, track 2 by the host's audio
    // thread (its session work is handed to the message thread).
    setParameter ("rec_enabled_1", 1.0f);

    std::thread audio ([&]
                       {
                           while (running.load())
                           {
                               if (blocks.load() == 5)
                                   setParameter ("rec_enabled_2", 1.0f);

                               renderBlock();
                               ++blocks;
                               // The fixture renders offline, so the capture waits
                               // for its writer rather than outrunning it; nothing
                               // here waits for another thread (the checks below
                               // poll). Yield so the other threads get the cores.
                               std::this_thread::yield();
                           } });

    const auto waitFor = [&] (auto&& condition, int milliseconds)
    {
        for (int i = 0; i < milliseconds / 10 && !condition(); ++i)
            testing_support::runMessageLoop (10);

        return condition();
    };

    ASSERT_TRUE (waitFor ([&]
                          { return blocks.load() > 10; },
                          20000));

    auto& transport = processor.getTransport();
    transport.toggleRecord (true);
    transport.requestPlay (true);

    EXPECT_TRUE (waitFor ([&]
                          { return processor.isTrackRecording (1) && processor.isTrackRecording (2); },
                          20000));

    // The GUI reads the preview while the audio thread captures.
    const auto until = blocks.load() + 100;
    size_t points = 0;
    waitFor ([&]
             { points = processor.getTrack (1).getRecordedSegments().size(); return blocks.load() > until; },
             10000);

    transport.toggleRecord (true);

    const auto finished = [&]
    { return events[0].finished == 1 && events[1].finished == 1 && !processor.isAnyTrackRecording(); };
    EXPECT_TRUE (waitFor (finished, 20000));

    running.store (false);
    audio.join();
    testing_support::runMessageLoop (50);

    EXPECT_GT (points, 0u);

    for (int t = 1; t <= 2; ++t)
    {
        const auto take = readAll (takeFileOf (t));
        EXPECT_GT (take.getNumSamples(), 0) << t;
    }

    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Record Audio");
}
