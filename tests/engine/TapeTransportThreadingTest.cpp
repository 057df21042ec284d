#include "TransportTestSupport.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace transport_test;

namespace
{
    // Notifications arrive on both threads here, so the counts are atomic.
    struct CountingTransportListener : TapeTransport::Listener
    {
        std::atomic<int> calls{0};

        void playStateChanged (bool) override { ++calls; }
        void transportButtonStateChanged() override { ++calls; }
        void tapePositionJumped (float) override { ++calls; }
        void recordingStateChanged (bool) override { ++calls; }
        void monitoringStateChanged() override { ++calls; }
    };
} // namespace

// The message thread presses buttons, changes parameters and registers
// listeners while the audio thread runs blocks and plays keys. Run under the
// thread sanitizer this shows the hand-over is free of data races; on its own
// it checks that nothing deadlocks and the tape state stays sane.
TEST (TapeTransportThreads, ControlsAndListenersChangeWhileTheAudioThreadRuns)
{
    TapeTransport transport;
    transport.prepare (transportSampleRate);
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};

    std::thread audio ([&]
                       {
                           int i = 0;

                           while (! done.load())
                           {
                               if (++i % 50 == 0)
                                   transport.handleNoteOn (48 + i % 37, 100);

                               if (i % 70 == 0)
                                   transport.handleNoteOff (48 + (i - 20) % 37);

                               transport.setHostPlaying ((i / 300) % 2 == 0);
                               transport.process();
                               ++blocks;
                           } });

    CountingTransportListener logs[4];

    while (blocks.load() < 10)
        std::this_thread::yield();

    for (int i = 0; i < 3000 || blocks.load() < 2000; ++i)
    {
        transport.requestPlay (i % 5 == 0);
        transport.setStopHeld (i % 7 == 0);
        transport.setFastForwardHeld (i % 11 == 0);
        transport.setRewindHeld (i % 13 == 0);
        transport.setTapeSpeed (0.5 + (i % 10) * 0.1);
        transport.setTapeLag ((float) (i % 10) * 0.1f);
        transport.setWobble ((float) (i % 3) * 0.5f);
        transport.setNoiseLevel ((float) (i % 4) * 0.25f);
        transport.setTapeLengthParameter (1.0f + (float) (i % 20));
        transport.getLocator (i % 3).setPosition ((float) i * 0.01f);
        transport.getLocator (i % 3).setPressed (i % 2 == 0);
        transport.setAnyTrackArmed (i % 2 == 0);
        transport.setMonitoringInput (i % 3 == 0);
        transport.addListener (&logs[i % 4]);
        transport.removeListener (&logs[(i + 2) % 4]);

        if (i % 100 == 0)
            std::this_thread::yield();
    }

    done = true;
    audio.join();

    for (auto& l : logs)
        transport.removeListener (&l);

    deliverPostedMessages();

    EXPECT_TRUE (std::isfinite (transport.getPosition()));
    EXPECT_GE (transport.getPosition(), 0.0f);
    EXPECT_LE (transport.getPosition(), transport.getEffectiveTapeLength());
}
