// The editor open while other threads work the processor: the audio thread
// with automation, transport and locator keys, a host thread restoring states.

#include "EditorTestSupport.h"

#include "editor/VornakiteAudioProcessorEditor.h"
#include "engine/MessagePosts.h"
#include "support/AllocationCounter.h"
#include "widgets/GUIAssets.h"

#include <atomic>
#include <thread>

using namespace editor_testing;

namespace
{
    // Fixture with a real processor and the resource archive named by DRAVOLUNE_RESOURCE_ARCHIVE,
    // so editors opened here have their images. The archive is declared first, so it is in place
    // before the processor is built and is undone only after the processor is gone.
    struct EditorThreads : ::testing::Test
    {
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};
        VornakiteAudioProcessor processor;

        // The caller owns the editor; each test ends it by reset or at the end of its scope, which
        // comes before the fixture's processor is destroyed.
        std::unique_ptr<juce::AudioProcessorEditor> open() { return std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditor()); }
    };

    /** Parameters the editor's widgets and the main area listen to. */
    const char* const automated[] = {"delay_on", "delay_sync", "trimmers", "reverb_on", "tape_speed", "level_1",
                                     "level_3", "auto_fader_2", "master_level", "synchro_start", "reverse",
                                     "delay_time", "bars"};

    // MIDI note numbers on channel 1 that the audio loop sends; the test expects them to start the
    // transport, stop it, and press locator 0.
    constexpr int playKey = 38, stopKey = 36, locatorKey = 42;
} // namespace

TEST_F (EditorThreads, AudioThreadAllocatesAndPostsNothingWithTheEditorOpen)
{
    constexpr int blockSize = 256;
    processor.prepareToPlay (44100.0, blockSize);
    auto editor = open();
    // The predicate is never true, so this only runs the message loop for the whole timeout. The
    // editor's first paint and timers happen before the audio thread starts.
    pumpUntil ([]
               { return false; },
               50);

    // Looked up once here, so the audio loop only indexes a vector and no lookup falls inside the
    // counted blocks.
    std::vector<juce::RangedAudioParameter*> parameters;
    for (auto* id : automated)
    {
        parameters.push_back (processor.findParameter (id));
        ASSERT_NE (parameters.back(), nullptr) << id;
    }

    auto& transport = processor.getTransport();
    std::atomic<bool> running{true};
    std::atomic<int> blocks{0}, allocations{0}, posts{0}, starts{0}, stops{0}, locatorPresses{0};

    // Each block writes one automated parameter and renders, counting allocations and message
    // posts made on this thread. Transport and locator edges are counted afterwards, outside the
    // counter.
    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> buffer (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        bool wasPlaying = false, wasPressed = false;

        for (int block = 0; running.load(); ++block)
        {
            // A cycle of 12 blocks: play, locator key down and up, stop.
            midi.clear();
            // A cycle is 12 blocks: block 13 is step 1, which releases play, and block 16 is step
            // 4, which presses the locator. Three cycles take 36 blocks, so the 100-block minimum
            // below is the bound that takes longest.
            const int step = block % 12;
            if (step == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, playKey, (juce::uint8) 100), 0);
            if (step == 1)
                midi.addEvent (juce::MidiMessage::noteOff (1, playKey), 0);
            if (step == 4)
                midi.addEvent (juce::MidiMessage::noteOn (1, locatorKey, (juce::uint8) 100), 0);
            if (step == 5)
                midi.addEvent (juce::MidiMessage::noteOff (1, locatorKey), 0);
            if (step == 8)
                midi.addEvent (juce::MidiMessage::noteOn (1, stopKey, (juce::uint8) 100), 0);
            if (step == 9)
                midi.addEvent (juce::MidiMessage::noteOff (1, stopKey), 0);
            buffer.clear();

            // Posts are counted per thread, so the difference is only what this block's code
            // posted.
            const auto postsBefore = MessagePosts::postsOnThisThread();
            {
                // The counter covers the parameter writes as well as processBlock, so listeners
                // run from setValueNotifyingHost on this thread must not allocate either.
                ScopedAllocationCounter counter;

                // Automation reaches the listeners on the audio thread.
                auto* parameter = parameters[(size_t) block % parameters.size()];
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost ((block / (int) parameters.size()) % 2 == 0 ? 0.8f : 0.2f);
                parameter->endChangeGesture();

                processor.processBlock (buffer, midi);
                allocations += (int) counter.getCount();
            }
            posts += MessagePosts::postsOnThisThread() - postsBefore;

            // Edges are found by comparing with the last block, so a transport that stays playing
            // counts once.
            const bool playing = transport.isPlaying();
            const bool pressed = transport.getLocator (0).isPressed();
            starts += playing && ! wasPlaying ? 1 : 0;
            stops += wasPlaying && ! playing ? 1 : 0;
            locatorPresses += pressed && ! wasPressed ? 1 : 0;
            wasPlaying = playing;
            wasPressed = pressed;
            ++blocks;
        } });

    // The message thread keeps painting and running the editor's timers meanwhile.
    const bool done = pumpUntil ([&]
                                 { return starts.load() >= 3 && stops.load() >= 3 && locatorPresses.load() >= 3 && blocks.load() >= 100; },
                                 60000);
    // The thread is stopped and joined before any assertion, since an early return with a joinable
    // std::thread would end the process.
    running = false;
    audio.join();

    ASSERT_TRUE (done) << starts.load() << " starts, " << stops.load() << " stops, " << locatorPresses.load() << " locator presses";
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (posts.load(), 0);

    // The editor catches up with the automation on its own timers.
    editor->repaint();
    pumpUntil ([]
               { return false; },
               50);
    // The editor is closed before releaseResources, so nothing on screen outlives the prepared
    // state.
    editor.reset();
    processor.releaseResources();
}

TEST_F (EditorThreads, OpenAndCloseWhileAHostThreadRestoresNewerStates)
{
    juce::MemoryBlock current;
    processor.getStateInformation (current);
    auto xml = juce::AudioProcessor::getXmlFromBinary (current.getData(), (int) current.getSize());
    ASSERT_NE (xml, nullptr);
    // Only the format attribute changes. Version 5 is beyond what the processor supports, which
    // makes the editor show its unsupported-state overlay, as the end of this test checks.
    xml->setAttribute ("stateFormatVersion", 5);
    juce::MemoryBlock newer;
    juce::AudioProcessor::copyXmlToBinary (*xml, newer);

    std::atomic<bool> stop{false};
    std::atomic<int> restores{0};
    // The host thread alternates the newer and the current state as fast as it can until stopped.
    std::thread host ([&]
                      {
        for (int i = 0; ! stop.load(); ++i)
        {
            const auto& block = (i % 2 == 0) ? newer : current;
            processor.setStateInformation (block.getData(), (int) block.getSize());
            ++restores;
        } });

    // Six editors open while restores run. Each waits for at least four more restores, then closes
    // at the end of the iteration, so both construction and destruction race against restores.
    for (int i = 0; i < 6; ++i)
    {
        auto editor = open();
        const int target = restores.load() + 4;
        EXPECT_TRUE (pumpUntil ([&]
                                { return restores.load() >= target; },
                                30000));
    }

    stop = true;
    host.join();

    // An open editor hears of a newer state restored on a host thread.
    processor.setStateInformation (current.getData(), (int) current.getSize());
    auto editor = open();
    auto* window = dynamic_cast<VornakiteAudioProcessorEditor*> (editor.get());
    ASSERT_NE (window, nullptr);
    EXPECT_FALSE (window->getUnsupportedStateOverlay().isVisible());
    // The restore runs on another thread that is joined at once. The overlay can then only appear
    // through the message loop that pumpUntil runs.
    std::thread ([&]
                 { processor.setStateInformation (newer.getData(), (int) newer.getSize()); })
        .join();
    EXPECT_TRUE (pumpUntil ([&]
                            { return window->getUnsupportedStateOverlay().isVisible(); }));
}
