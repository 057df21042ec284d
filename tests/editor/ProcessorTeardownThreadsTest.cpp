// Whole processors made and destroyed on a host's thread while the message
// thread runs the clock's rounds, as its own timer and a window's vblank
// call them: each is the last instance of the process, so its tracks,
// transport, learn commands and timers are the last updaters and timers of
// the process, and they go at a moment of a round the test chooses.

#include "EditorTestSupport.h"

#include "editor/VornakiteAudioProcessorEditor.h"
#include "engine/MidiLearnEngineHost.h"
#include "engine/PolledAsyncUpdater.h"
#include "support/HangWatchdog.h"
#include "support/MessageLoop.h"
#include "widgets/GUIAssets.h"
#include "widgets/PulseVBlankDriver.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

using namespace editor_testing;

namespace
{
    constexpr int teardownPlayKey = 38, teardownStopKey = 36;

    /** When the host's thread destroys the processor. */
    enum class TeardownMoment
    {
        whenever,    // while the message thread pumps, wherever its round is
        pollEntered, // a round has entered the updaters' poll, before its lock
        roundEntered // a round of the clock has been entered, before its lock
    };

    /** Waits for another thread's work, bounded (a guard against a hang, not a timing). */
    template <typename Condition>
    bool teardownAwait (Condition&& done, int timeoutMs = 60000)
    {
        return testing_support::spinUntil (std::forward<Condition> (done), timeoutMs);
    }

    /** Runs the clock's rounds on the message thread until `done` holds, as
        the clock's own timer and a window's vblank call them, in turn;
        false when it never did within the bound. Only the rounds run: the
        framework's parameter tree keeps a timer of its own, which its owner
        can neither stop nor wait for, and which must not run while a host's
        thread makes or destroys the processor. */
    template <typename Condition>
    bool teardownRunRoundsUntil (PulseVBlankDriver& driver, Condition&& done, int timeoutMs = 60000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        for (int round = 0; !done(); ++round)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            if (round % 2 == 0)
                driver.getClock().advance();
            else
                driver.getClock().advanceFromVBlank();

            std::this_thread::yield();
        }

        return true;
    }

    /** Sets the clock's round entry seam and the poll's entry seam, and
        takes them back: the clock and the poll outlive the test. */
    struct TeardownSeams
    {
        TeardownSeams (std::function<void()> roundEntered, std::function<void()> pollEntered)
        {
            PulseClock::getInstance().setRoundEntrySeam (std::move (roundEntered));
            PolledAsyncUpdater::setPollEntrySeam (std::move (pollEntered));
        }

        ~TeardownSeams()
        {
            PolledAsyncUpdater::setPollEntrySeam ({});
            PulseClock::getInstance().setRoundEntrySeam ({});
        }

        TeardownSeams (const TeardownSeams&) = delete;
        TeardownSeams& operator= (const TeardownSeams&) = delete;
    };

    /** A host's own thread: runs one job at a time, handed over by the message thread. */
    class TeardownHostThread
    {
    public:
        TeardownHostThread()
            : thread ([this]
                      { run(); })
        {
        }

        ~TeardownHostThread()
        {
            quit.store (true);
            thread.join();
        }

        /** Hands a job over and returns at once; jobsDone() counts the finished ones. */
        void post (std::function<void()> newJob)
        {
            job = std::move (newJob);
            ++posted;
            jobPosted.store (posted, std::memory_order_release);
        }

        int jobsDone() const { return done.load (std::memory_order_acquire); }

    private:
        void run()
        {
            int taken = 0;

            while (!quit.load())
            {
                if (jobPosted.load (std::memory_order_acquire) == taken)
                {
                    std::this_thread::yield();
                    continue;
                }

                job();
                done.store (++taken, std::memory_order_release);
            }
        }

        std::function<void()> job;
        int posted = 0;
        std::atomic<int> jobPosted{0}, done{0};
        std::atomic<bool> quit{false};
        std::thread thread;
    };

    /** Renders a few blocks on the calling thread, with a key and learned controllers. */
    void teardownRender (VornakiteAudioProcessor& processor, int key, float learnedValue)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 256);
        juce::MidiBuffer midi;
        auto& learnHost = (MidiLearnEngineHost&) processor;

        for (int block = 0; block < 4; ++block)
        {
            midi.clear();

            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);

            if (block == 1)
                midi.addEvent (juce::MidiMessage::noteOff (1, key), 0);

            buffer.clear();
            processor.processBlock (buffer, midi);
        }

        // As the audio thread applies learned controllers: a locator set for
        // the learn commands' timer, a value for the host's queue.
        learnHost.applyLearnedMidiValue ("locator_set_1", learnedValue);
        learnHost.applyLearnedMidiValue ("tape_speed", learnedValue);
    }
} // namespace

TEST (ProcessorTeardownThreads, ProcessorsMadeAndDestroyedOnAHostThreadWhileRoundsRunNeverHangNorOutliveTheirCalls)
{
    const testing_support::HangWatchdog wholeTest ("processors made and destroyed on a host's thread", 900);
    GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};
    auto& clock = PulseClock::getInstance();
    ASSERT_EQ (clock.getOwnInterval(), 0) << "a timer runs already: the processors would not be the last";

    // Another window on screen whose vblank drives the clock, as an open
    // editor's does.
    juce::Component window;
    PulseVBlankDriver driver (window);
    window.setSize (60, 40);
    window.addToDesktop (0);
    window.setVisible (true);

    std::unique_ptr<VornakiteAudioProcessor> processor;
    TeardownHostThread host;
    std::atomic<bool> readyToGo{false}, go{false}, destroyed{false};
    int jobs = 0;

    // At the chosen moment the message thread lets the host's thread destroy
    // the processor, and waits until it has returned.
    auto moment = TeardownMoment::whenever;
    const auto destroyHere = [&] (TeardownMoment here)
    {
        if (moment != here || !readyToGo.exchange (false))
            return;

        go.store (true);
        EXPECT_TRUE (teardownAwait ([&]
                                    { return destroyed.load(); }))
            << "the host's thread waits for the round";
    };

    // Both seams go before what they reach, whatever way the test ends.
    const TeardownSeams seams ([&]
                               { destroyHere (TeardownMoment::roundEntered); },
                               [&]
                               { destroyHere (TeardownMoment::pollEntered); });

    // Each moment three times; before the last, the processor's own editor
    // is open for a while.
    constexpr int instances = 9;

    for (int i = 0; i < instances; ++i)
    {
        const testing_support::HangWatchdog watchdog ("a processor made and destroyed on a host's thread");
        moment = (TeardownMoment) (i % 3);
        destroyed.store (false);
        go.store (false);

        host.post ([&processor]
                   {
                       processor = std::make_unique<VornakiteAudioProcessor>();
                       processor->prepareToPlay (48000.0, 256);
                       teardownRender (*processor, teardownPlayKey, 0.9f); });
        ASSERT_TRUE (teardownRunRoundsUntil (driver, [&]
                                             { return host.jobsDone() == jobs + 1; }));
        ++jobs;

        // The whole message loop while the host's thread rests: the window's
        // vblank, the framework's timers, the processor's updates and posts.
        const auto roundsMade = clock.getRoundCount();
        ASSERT_TRUE (pumpUntil ([&]
                                { return clock.getRoundCount() >= roundsMade + 3; },
                                60000));

        // The processor's own editor open for a while, and closed before the
        // host lets go of the processor, as hosts do.
        if (i == instances - 1)
        {
            std::unique_ptr<VornakiteAudioProcessorEditor> editor (
                dynamic_cast<VornakiteAudioProcessorEditor*> (processor->createEditor()));
            ASSERT_NE (editor, nullptr);
            editor->addToDesktop (0);
            editor->setVisible (true);
            ASSERT_TRUE (pumpUntil ([&]
                                    { return editor->hasShownFirstFrame(); },
                                    60000));
            const auto rounds = clock.getRoundCount();
            ASSERT_TRUE (pumpUntil ([&]
                                    { return clock.getRoundCount() >= rounds + 3; },
                                    60000));
        }

        // The host's thread plays on (stop, the learned controllers let go),
        // so that announcements and the learn commands' work are pending as
        // it destroys the processor.
        const auto chosen = moment;
        host.post ([&processor, &readyToGo, &go, &destroyed, chosen]
                   {
                       teardownRender (*processor, teardownStopKey, 0.0f);
                       teardownRender (*processor, teardownPlayKey, 0.8f);

                       if (chosen != TeardownMoment::whenever)
                       {
                           readyToGo.store (true);
                           EXPECT_TRUE (teardownAwait ([&]
                                                       { return go.load(); }))
                               << "no round came";
                       }

                       processor.reset();
                       destroyed.store (true); });
        ASSERT_TRUE (teardownRunRoundsUntil (driver, [&]
                                             { return host.jobsDone() == jobs + 1; }))
            << "moment " << (int) moment;
        ++jobs;
        EXPECT_TRUE (destroyed.load());
    }

    // The last instance took every timer with it: the clock's own timer
    // stopped, as the framework must find it when it shuts down.
    EXPECT_EQ (clock.getOwnInterval(), 0);
    window.removeFromDesktop();
}
