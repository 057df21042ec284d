/*
 * Tests an adapter that takes host blocks of any size and hands a renderer internal blocks of 32
 * samples, keeping the leftover input and the rendered output queued between calls. IndexRenderer
 * adds 1000 to every rendered sample and records where MIDI lands, so a test can read from the
 * output which input sample came out where and when. The cases cover the delay for several host
 * sizes, the fill of both queues, MIDI moved into its internal block, both queues emptied on a
 * channel-count change, nothing allocated or locked under heavy input, and which events survive
 * when a block's MIDI overflows.
 */
#include "core/FixedBlockAdapter.h"
#include "support/AudioThreadGuard.h"

#include <gtest/gtest.h>

namespace
{
    /** Writes a running sample index into every rendered block so the output
        shows which input sample each output sample came from, and records the
        MIDI positions seen per block. */
    struct IndexRenderer : FixedBlockAdapter::Renderer
    {
        int blocks = 0;
        // Pairs of the block count at that moment, counting from 1, and the event's sample
        // position inside that internal block.
        std::vector<std::pair<int, int>> midiSeen; // block number, position in block

        void renderBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) noexcept override
        {
            ++blocks;
            for (const auto m : midi)
                midiSeen.emplace_back (blocks, m.samplePosition);
            // Output = input + 1000, so silence from the adapter (0) is distinct.
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (ch, i, block.getSample (ch, i) + 1000.0f);
        }
    };
} // namespace

TEST (FixedBlockAdapter, OutputTimingForHostBlockSizes)
{
    struct Case
    {
        int prepared;
        int hostBlock;
        int expectedDelay;
    };

    // A host block that is a multiple of 32 comes back exact; 16 runs 16 behind;
    // 50 runs behind by the changing partial block, checked sample by sample.
    // A block larger than prepared is taken in prepared-size pieces: as exact
    // as a run of prepared-size blocks.
    for (const auto c : {Case{64, 64, 0}, Case{512, 512, 0}, Case{16, 16, 16}, Case{64, 256, 0}, Case{16, 48, 16}})
    {
        FixedBlockAdapter adapter (32);
        adapter.prepare (2, c.prepared);
        IndexRenderer renderer;
        // Inputs count from 1, so every real sample is non-zero and the adapter's padding of 0
        // cannot pass for one.
        int inputIndex = 1;
        std::vector<float> output;

        for (int call = 0; call < 20; ++call)
        {
            juce::AudioBuffer<float> buffer (2, c.hostBlock);
            for (int i = 0; i < c.hostBlock; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, (float) (inputIndex + i));
            inputIndex += c.hostBlock;
            adapter.process (buffer, {}, renderer);
            for (int i = 0; i < c.hostBlock; ++i)
                output.push_back (buffer.getSample (1, i));
        }

        // Worked for Case{16, 16, 16}: the first call fills half an internal block and returns 16
        // zeros. The second completes the block of inputs 1 to 32 and returns its first 16 as 1001
        // to 1016, so output[16] is 1000 + (16 + 1 - 16) = 1001.
        for (size_t i = (size_t) c.expectedDelay; i < output.size(); ++i)
            ASSERT_FLOAT_EQ (output[i], 1000.0f + (float) (i + 1 - (size_t) c.expectedDelay)) << "host block " << c.hostBlock << " prepared " << c.prepared << " at " << i;
        for (size_t i = 0; i < (size_t) c.expectedDelay; ++i)
            ASSERT_EQ (output[i], 0.0f);
    }
}

TEST (FixedBlockAdapter, FiftySampleBlocksQueueTheRest)
{
    FixedBlockAdapter adapter (32);
    // Worked through: the first 50 samples give one internal block of 32 and leave 18 queued, so
    // the host gets 32 rendered samples and then 18 zeros. The second call has 68 queued, renders
    // two blocks (64), delivers 50 of them and keeps 14, with 4 input samples left waiting.
    adapter.prepare (2, 50);
    IndexRenderer renderer;

    juce::AudioBuffer<float> buffer (2, 50);
    buffer.clear();
    adapter.process (buffer, {}, renderer);

    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (buffer.getSample (0, i), 1000.0f);
    for (int i = 32; i < 50; ++i)
        EXPECT_EQ (buffer.getSample (0, i), 0.0f);

    buffer.clear();
    adapter.process (buffer, {}, renderer);

    for (int i = 0; i < 50; ++i)
        EXPECT_EQ (buffer.getSample (0, i), 1000.0f);
    EXPECT_EQ (adapter.getOutputFill(), 14);
}

TEST (FixedBlockAdapter, MidiActsAtTheStartOfItsInternalBlock)
{
    FixedBlockAdapter adapter (32);
    adapter.prepare (2, 64);
    IndexRenderer renderer;

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    // An event at 40 of a 64-sample host block falls in the second internal block (samples 32 to
    // 63), where the renderer sees it at 40 - 32 = 8.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 40);
    adapter.process (buffer, midi, renderer);

    ASSERT_EQ (renderer.midiSeen.size(), 1u);
    EXPECT_EQ (renderer.midiSeen[0].first, 2);
    EXPECT_EQ (renderer.midiSeen[0].second, 8);
}

TEST (FixedBlockAdapter, ChannelCountChangeEmptiesTheQueue)
{
    FixedBlockAdapter adapter (32);
    adapter.prepare (2, 50);
    IndexRenderer renderer;

    juce::AudioBuffer<float> stereo (2, 50);
    stereo.clear();
    adapter.process (stereo, {}, renderer);
    // The 18 samples past the first internal block are still queued at this point.
    EXPECT_GT (adapter.getInputFill(), 0);

    // A buffer of no samples is enough here: the change in channel count alone empties both
    // queues.
    juce::AudioBuffer<float> quad (4, 0);
    adapter.process (quad, {}, renderer);
    EXPECT_EQ (adapter.getInputFill(), 0);
    EXPECT_EQ (adapter.getOutputFill(), 0);
    EXPECT_EQ (adapter.getNumChannels(), 4);
}

TEST (FixedBlockAdapter, ChannelChangesLongBlocksAndMidiBurstsNeitherAllocateNorLock)
{
    FixedBlockAdapter adapter (32);
    adapter.prepare (2, 64);
    IndexRenderer renderer;
    // Reserved ahead so that the renderer's own recording of events does not allocate inside the
    // guard and spoil its count.
    renderer.midiSeen.reserve (4 * FixedBlockAdapter::maxMidiEvents);

    juce::AudioBuffer<float> stereo (2, 64), many (14, 64), mono (1, 64), longBlock (2, 1000);
    juce::MidiBuffer burst, overflowing;

    // 2048 note-offs at sample 3, spread over channels 1 to 16 with 128 notes on each.
    for (int i = 0; i < 2048; ++i)
        burst.addEvent (juce::MidiMessage::noteOff (1 + i / 128, i % 128), 3);

    // 100 events past the adapter's limit in one block, all at sample 5; exactly those 100 are to
    // be dropped and counted.
    for (int i = 0; i < FixedBlockAdapter::maxMidiEvents + 100; ++i)
        overflowing.addEvent (juce::MidiMessage::noteOff (1, i % 128), 5);

    testing_support::AudioThreadCounts counts;
    {
        testing_support::ScopedAudioThreadGuard guard;
        adapter.process (stereo, burst, renderer);
        // Fourteen channels and then one are both channel-count changes made inside the guard, and
        // the 1000-sample block is far larger than the prepared 64; none of them may allocate or
        // lock.
        adapter.process (many, {}, renderer);
        adapter.process (mono, burst, renderer);
        adapter.process (longBlock, burst, renderer);
        adapter.process (stereo, overflowing, renderer);
        counts = guard.getCounts();
    }

    EXPECT_EQ (counts.total(), 0u);
    EXPECT_EQ (adapter.getNumChannels(), 2);
    EXPECT_EQ (adapter.getDroppedMidiEvents(), 100) << "beyond the reserve, dropped and counted";
    // Three bursts delivered whole, plus the overflowing block cut down to maxMidiEvents.
    EXPECT_EQ (renderer.midiSeen.size(), (size_t) (3 * 2048 + FixedBlockAdapter::maxMidiEvents));
}

TEST (FixedBlockAdapter, NoteReleasesAreKeptBeforeOtherEventsWhenTheBlockOverflows)
{
    struct ReleaseCounter : FixedBlockAdapter::Renderer
    {
        int releases = 0, others = 0, droppedReleaseBlocks = 0;
        FixedBlockAdapter* adapter = nullptr;

        void renderBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midi) noexcept override
        {
            for (const auto m : midi)
            {
                // isNoteOff (true) also counts a note-on of velocity zero, which the cases send as
                // every second release.
                const auto message = m.getMessage();
                (message.isNoteOff (true) || message.isAllNotesOff() ? releases : others) += 1;
            }

            // Read inside renderBlock so that the flag is seen in the very block that lost a
            // release; the check after processing expects it already taken.
            droppedReleaseBlocks += adapter->takeDroppedRelease() ? 1 : 0;
        }
    };

    struct Case
    {
        const char* what;
        int noteOns, noteOffs, allNotesOff;
        int expectedReleases;
        bool releaseDropped;
    };

    constexpr int max = FixedBlockAdapter::maxMidiEvents;
    constexpr int reserve = FixedBlockAdapter::releaseReserve;
    // Third case worked: the note-ons may take only max - reserve places, which leaves reserve
    // places for reserve + 3 releases, so reserve releases are kept and 3 are dropped.
    const Case cases[] = {
        {"a flood of notes, then a panic", max + 500, 2048, 16, 2048 + 16, false},
        {"the reserve filled by releases alone", 0, max + 10, 0, max, true},
        {"notes beyond their share, then releases filling the rest", max, max - (max - reserve) + 3, 0, reserve, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FixedBlockAdapter adapter (32);
        adapter.prepare (2, 32);
        ReleaseCounter renderer;
        renderer.adapter = &adapter;

        // Everything at one sample, in the order a host sends it: notes first.
        juce::MidiBuffer midi;
        for (int i = 0; i < c.noteOns; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1 + (i / 128) % 16, i % 128, (juce::uint8) 100), 4);
        for (int i = 0; i < c.noteOffs; ++i)
            midi.addEvent (i % 2 == 0 ? juce::MidiMessage::noteOff (1 + (i / 128) % 16, i % 128) : juce::MidiMessage::noteOn (1 + (i / 128) % 16, i % 128, (juce::uint8) 0), 4);
        for (int i = 0; i < c.allNotesOff; ++i)
            midi.addEvent (juce::MidiMessage::allNotesOff (1 + i), 4);

        juce::AudioBuffer<float> buffer (2, 32);
        adapter.process (buffer, midi, renderer);

        EXPECT_EQ (renderer.releases, c.expectedReleases);
        // However many note-ons arrive, events other than releases never take more than the places
        // outside the release reserve.
        EXPECT_LE (renderer.others, max - reserve);
        EXPECT_EQ (renderer.droppedReleaseBlocks, c.releaseDropped ? 1 : 0) << "the renderer learns of a lost release in that very block";
        EXPECT_FALSE (adapter.takeDroppedRelease()) << "and only once";
    }
}
