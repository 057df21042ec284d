#include "RecordingFixture.h"

#include <atomic>
#include <thread>

using namespace recordingTests;

namespace
{
    using ProcessorStress = RecordingFixture;

    struct QuietListener : public VornakiteAudioProcessor::UIListener,
                           public VornakiteAudioProcessor::PatchLoadingListener
    {
        void uiStateChanged() override { ++calls; }
        void recordEnableChanged() override { ++calls; }
        void trackRecordingStateChanged() override { ++calls; }
        void patchChanged() override { ++calls; }
        std::atomic<int> calls{0};
    };
} // namespace

// Run under ThreadSanitizer by CI (label "tsan"): every thread that may touch
// the processor at once, each doing what it may.
TEST_F (ProcessorStress, ParametersAudioTapeAndListenersOnTheirOwnThreadsAtOnce)
{
    juce::TemporaryFile sampleFolder;
    const auto sine = testing_support::writeSineWav (sampleFolder.getFile().getChildFile ("sine.wav"), 330.0, 0.5);

    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};

    // A host's audio thread.
    std::thread audio ([&]
                       {
        juce::MidiBuffer noMidi;

        while (running)
        {
            buffer.clear();
            processor.processBlock (buffer, noMidi);
            ++blocks;
        } });

    // A host's automation thread moving every parameter, the transport
    // buttons and arming included.
    std::thread automation ([&]
                            {
        juce::Random random (11);
        const auto parameters = processor.getParameters();

        while (running)
            for (auto* p : parameters)
                p->setValueNotifyingHost (random.nextFloat()); });

    // An editor coming and going on a thread of its own.
    std::thread editor ([&]
                        {
        QuietListener listener;

        while (running)
        {
            processor.addUIListener (&listener);
            processor.addPatchLoadingListener (&listener);
            std::this_thread::yield();
            processor.removePatchLoadingListener (&listener);
            processor.removeUIListener (&listener);
        } });

    // The message thread starts, stops and records the tape, swaps samples and
    // edits clips, each step while the audio thread renders.
    const auto letBlocksPass = [&] (int n)
    {
        const auto target = blocks.load() + n;
        const auto end = juce::Time::getMillisecondCounter() + 30000;

        while (blocks.load() < target && juce::Time::getMillisecondCounter() < end)
            testing_support::runMessageLoop (1);

        return blocks.load() >= target;
    };

    auto& transport = processor.getTransport();

    for (int round = 0; round < 6; ++round)
    {
        transport.requestPlay (true);
        transport.requestPlay (false);
        ASSERT_TRUE (letBlocksPass (20));

        processor.setRecordEnabled (1 + round % 2, true);
        transport.toggleRecord (true);
        transport.toggleRecord (false);
        ASSERT_TRUE (letBlocksPass (40));
        transport.toggleRecord (true);
        transport.toggleRecord (false);

        processor.getClipData (3).setLocation ({SampleLocation::file, {}, sine.getFullPathName()}, ClipData::Undo::no);
        ASSERT_TRUE (letBlocksPass (20));

        // Clip edits, their undo and a removal land while the audio thread renders.
        const auto track = 1 + round % 4;
        processor.editClip (track, 0.25f * (float) round, 2.0f + (float) round, 0.1f, 1.0f + 0.25f * (float) (round % 3),
                            0.0f, 0.5f, 0.05f, 0.05f, 0.3f, 0.7f, "Move Clip");
        processor.reverseClip (track);
        ASSERT_TRUE (letBlocksPass (5));
        processor.getUndoManager().undo();
        processor.removeSample (3);

        transport.setStopHeld (true);
        transport.setStopHeld (false);
        ASSERT_TRUE (letBlocksPass (20));
    }

    running = false;
    audio.join();
    automation.join();
    editor.join();

    // Whatever the passes left behind settles on the message thread.
    testing_support::runMessageLoop (50);
    sampleFolder.getFile().deleteRecursively();
}
