/*
 * Support for gtest cases that drive a TapeTransport block by block at 48 kHz. TransportFixture
 * prepares the transport and attaches an EventLog, which appends every listener notification in
 * arrival order. Tests advance time only by calling process() once per block. Notifications reach
 * the log on the message thread, so a test calls deliverPostedMessages before inspecting the log.
 * TearDown detaches the log before draining, so no late notification lands in it.
 */
#pragma once

#include "engine/TapeTransport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace transport_test
{
    constexpr double transportSampleRate = 48000.0;
    // Truncates to whole blocks; with the 32-sample block this is exactly 48000 / 32 = 1500.
    constexpr int blocksPerSecond = (int) (transportSampleRate / TapeTransport::blockSize); // 1500

    /** Delivers what is waiting for the message thread. The transport's own
        notifications wait as flags for a message-thread timer, so a test that
        expects one passes the condition it waits for (bounded). */
    inline void deliverPostedMessages (const std::function<bool()>& arrived = {})
    {
        // Waits at most ten seconds; if the condition never holds, the wait just ends and the
        // test's own checks report the missing notification.
        const auto end = juce::Time::getMillisecondCounter() + 10000;

        while (arrived && !arrived() && juce::Time::getMillisecondCounter() < end)
            testing_support::runMessageLoop (1);

        // With the argument true, the call returns false once the queue is empty, so the loop
        // drains every pending message without blocking.
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

    struct EventLog : TapeTransport::Listener
    {
        std::vector<bool> playStates;
        std::vector<float> jumps;
        std::vector<bool> recordingStates;
        int buttonChanges = 0;
        int monitoringChanges = 0;

        void playStateChanged (bool playing) override { playStates.push_back (playing); }
        void transportButtonStateChanged() override { ++buttonChanges; }
        void tapePositionJumped (float seconds) override { jumps.push_back (seconds); }
        void recordingStateChanged (bool recording) override { recordingStates.push_back (recording); }
        void monitoringStateChanged() override { ++monitoringChanges; }
    };

    // A prepared transport at 48 kHz with a listener attached.
    struct TransportFixture : ::testing::Test
    {
        TapeTransport transport;
        EventLog log;

        void SetUp() override
        {
            transport.prepare (transportSampleRate);
            transport.addListener (&log);
        }

        void TearDown() override
        {
            // Detaches first, so that messages drained below can no longer reach the log.
            transport.removeListener (&log);
            deliverPostedMessages();
        }

        void run (int blocks)
        {
            for (int i = 0; i < blocks; ++i)
                transport.process();
        }

        // The block count truncates, e.g. 0.5 s gives 750 blocks and 0.0001 s gives none.
        void runSeconds (double seconds) { run ((int) (seconds * blocksPerSecond)); }

        void seek (float seconds)
        {
            transport.locatorTriggered (seconds);
            transport.process();
        }
    };
} // namespace transport_test
