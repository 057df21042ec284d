#include "RecordingFixture.h"

#include "support/InstanceTemporaryFolder.h"

#include <atomic>
#include <functional>
#include <thread>

using namespace recordingTests;

namespace
{
    /** A temporary folder of its own that outlives the fixture's instance:
        whatever takes that instance leaves unrendered keep their input
        there, and go with the folder. */
    struct StressTemporaryFolder
    {
        testing_support::ScopedInstanceTemporaryFolder temporary;
    };

    struct ProcessorStress : StressTemporaryFolder, RecordingFixture
    {
    };

    struct QuietListener : public VornakiteAudioProcessor::UIListener,
                           public VornakiteAudioProcessor::PatchLoadingListener
    {
        void uiStateChanged() override { ++calls; }
        void recordEnableChanged() override { ++calls; }
        void trackRecordingStateChanged() override { ++calls; }
        void patchChanged() override { ++calls; }
        std::atomic<int> calls{0};
    };

    /** A thread that does its work a counted number of times: as many as the
        message thread grants, then it waits for the next grant. So the load
        of each round is the same on any machine. */
    class StressWorker
    {
    public:
        explicit StressWorker (std::function<void()> step)
            : work (std::move (step))
            , thread ([this]
                      { run(); })
        {
        }

        ~StressWorker()
        {
            stopping = true;
            more.signal();
            thread.join();
        }

        void grant (int steps)
        {
            granted += steps;
            more.signal();
        }

        bool isDone() const noexcept { return done.load() >= granted.load(); }

    private:
        void run()
        {
            while (!stopping)
            {
                if (done.load() < granted.load())
                {
                    work();
                    ++done;
                }
                else
                {
                    more.wait (100);
                }
            }
        }

        std::function<void()> work;
        std::atomic<int> granted{0}, done{0};
        std::atomic<bool> stopping{false};
        juce::WaitableEvent more;
        std::thread thread;
    };
} // namespace

// Run under ThreadSanitizer by CI (label "tsan"): every thread that may touch
// the processor at once, each doing what it may, a counted number of times a
// round, so that its time and memory do not depend on the machine.
TEST_F (ProcessorStress, ParametersAudioTapeAndListenersOnTheirOwnThreadsAtOnce)
{
    juce::TemporaryFile sampleFolder;
    const auto sine = testing_support::writeSineWav (sampleFolder.getFile().getChildFile ("sine.wav"), 330.0, 0.5);

    // A host's audio thread, one block a step.
    juce::MidiBuffer noMidi;
    StressWorker audio ([&]
                        {
                            buffer.clear();
                            processor.processBlock (buffer, noMidi); });

    // A host's automation thread moving every parameter, the transport
    // buttons and arming included, all of them a step.
    juce::Random random (11);
    const auto parameters = processor.getParameters();
    StressWorker automation ([&]
                             {
                                 for (auto* p : parameters)
                                     p->setValueNotifyingHost (random.nextFloat()); });

    // An editor coming and going on a thread of its own.
    QuietListener listener;
    StressWorker editor ([&]
                         {
                             processor.addUIListener (&listener);
                             processor.addPatchLoadingListener (&listener);
                             std::this_thread::yield();
                             processor.removePatchLoadingListener (&listener);
                             processor.removeUIListener (&listener); });

    // The message thread starts, stops and records the tape, swaps samples and
    // edits clips, each step while the audio thread renders its blocks, the
    // automation moves every parameter and the editor comes and goes, each a
    // counted number of times.
    const auto step = [&] (int blocks, const std::function<void()>& action)
    {
        audio.grant (blocks);
        automation.grant (2);
        editor.grant (10 * blocks);
        action();

        return testing_support::pumpUntil ([&]
                                           { return audio.isDone() && automation.isDone() && editor.isDone(); },
                                           120000);
    };

    auto& transport = processor.getTransport();

    for (int round = 0; round < 6; ++round)
    {
        ASSERT_TRUE (step (20, [&]
                           {
                               transport.requestPlay (true);
                               transport.requestPlay (false); }));

        ASSERT_TRUE (step (40, [&]
                           {
                               processor.setRecordEnabled (1 + round % 2, true);
                               transport.toggleRecord (true);
                               transport.toggleRecord (false); }));

        ASSERT_TRUE (step (20, [&]
                           {
                               transport.toggleRecord (true);
                               transport.toggleRecord (false);
                               processor.getClipData (3).setLocation ({SampleLocation::file, {}, sine.getFullPathName()}, ClipData::Undo::no); }));

        // Clip edits, their undo and a removal land while the audio thread renders.
        const auto track = 1 + round % 4;
        ASSERT_TRUE (step (5, [&]
                           {
                               processor.editClip (track, 0.25f * (float) round, 2.0f + (float) round, 0.1f, 1.0f + 0.25f * (float) (round % 3),
                                                   0.0f, 0.5f, 0.05f, 0.05f, 0.3f, 0.7f, "Move Clip");
                               processor.reverseClip (track); }));

        ASSERT_TRUE (step (20, [&]
                           {
                               processor.getUndoManager().undo();
                               processor.removeSample (3);
                               transport.setStopHeld (true);
                               transport.setStopHeld (false); }));
    }

    // Whatever the passes left behind settles on the message thread.
    testing_support::runMessageLoop (50);
    sampleFolder.getFile().deleteRecursively();
}
