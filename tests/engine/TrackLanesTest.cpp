// The tape chain and the channel strip run up to four tracks at once, one in
// each lane: every track must come out exactly as it does when run alone,
// whatever the other lanes hold (mono beside stereo, other settings).

#include "engine/ChannelStrip.h"
#include "engine/RandomGenerator.h"
#include "engine/TapeChain.h"
#include "engine/WobbleSnapshot.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace
{
    // Every block that fillInput writes and expectSame compares holds two channels of this many
    // frames.
    constexpr int laneBlock = 32;
    constexpr int tracks = 4;
    // Tracks 1 and 3 are mono and tracks 2 and 4 stereo, so each lane sits next to a lane of the
    // other kind.
    constexpr bool monoTracks[tracks]{true, false, true, false};

    using Blocks = std::array<juce::AudioBuffer<float>, tracks>;

    /** Loud enough that the drive and the limiter work, different per track and channel. */
    void fillInput (Blocks& blocks, juce::Random& random)
    {
        for (int t = 0; t < tracks; ++t)
        {
            // The buffers keep their allocation from block to block; the contents are then fully
            // overwritten below.
            blocks[(size_t) t].setSize (2, laneBlock, false, false, true);

            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < laneBlock; ++k)
                    blocks[(size_t) t].setSample (c, k, (random.nextFloat() - 0.5f) * (1.0f + (float) t));
        }
    }

    void expectSame (const Blocks& a, const Blocks& b, int block)
    {
        for (int t = 0; t < tracks; ++t)
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < laneBlock; ++k)
                    ASSERT_EQ (a[(size_t) t].getSample (c, k), b[(size_t) t].getSample (c, k))
                        << "track " << t + 1 << " channel " << c << " sample " << k << " block " << block;
    }

    // The returned state stores pointers to wobble and noiseShelf, so both must outlive every use
    // of it; here they are locals of the test itself.
    TapeBlockState movingTape (const WobbleSnapshot& wobble, const Biquad& noiseShelf, bool chrome)
    {
        TapeBlockState tape;
        tape.tapeMoving = true;
        tape.chromeTape = chrome;
        tape.previousMotorLevel = 0.5f;
        tape.motorLevel = 1.0f;
        tape.noiseLevel = 0.3f;
        tape.wobble = &wobble;
        tape.noiseShelf = &noiseShelf;
        return tape;
    }
} // namespace

TEST (TrackLanes, TapeChainTracksSoundTheSameTogetherAsAlone)
{
    WobbleSnapshot wobble;
    wobble.filterA.setup (Biquad::highShelf, -6.0f, 3000.0f, 48000.0f, 1.0f);
    wobble.filterB.setup (Biquad::highShelf, -3.0f, 5000.0f, 48000.0f, 1.0f);
    Biquad noiseShelf;
    noiseShelf.setup (Biquad::lowShelf, 4.0f, 400.0f, 48000.0f, 1.0f);

    // Two identical sets of chains: the same noise seeds, the same drives.
    std::vector<std::unique_ptr<TapeChain>> sets[2];

    for (auto& set : sets)
    {
        // Each set has to be built straight after a reseed and in the same track order, otherwise
        // its chains would start from different random states.
        RandomGenerator::reseed (77);

        for (int t = 0; t < tracks; ++t)
        {
            set.push_back (std::make_unique<TapeChain> (t + 1));
            // The drives 0, 0.2, 0.4 and 0.6 give every lane a different setting.
            set.back()->setDrive (0.2f * (float) t);
            set.back()->prepare (48000.0);
        }
    }

    Blocks together, alone;
    // Equal seeds give both paths identical input, block after block.
    juce::Random inputs[2]{juce::Random (5), juce::Random (5)};

    for (int block = 0; block < 40; ++block)
    {
        // Block 0 dips both targets, multiples of 7 dip A and multiples of 5 dip B, and from block
        // 30 onwards the tape is chrome.
        wobble.targetA = block % 7 == 0 ? 0.3f : 1.0f;
        wobble.targetB = block % 5 == 0 ? 0.5f : 1.0f;
        const auto tape = movingTape (wobble, noiseShelf, block >= 30);
        fillInput (together, inputs[0]);
        fillInput (alone, inputs[1]);

        TapeChain::Lane lanes[tracks];

        for (int t = 0; t < tracks; ++t)
        {
            auto& b = together[(size_t) t];
            lanes[t] = {sets[0][(size_t) t].get(), b.getWritePointer (0), b.getWritePointer (1), monoTracks[t]};
        }

        // The together path runs each of the three stages over all four lanes before the next
        // stage starts, while the alone path below runs all three stages one lane at a time.
        TapeChain::applyTapeLowpass (lanes, tracks, laneBlock, tape);

        for (int t = 0; t < tracks; ++t)
            lanes[t].chain->applyHeadLevelAndDrive (lanes[t].left, lanes[t].right, laneBlock, monoTracks[t], true, tape);

        TapeChain::applyNoiseLimiterAndWobble (lanes, tracks, laneBlock, tape);

        for (int t = 0; t < tracks; ++t)
        {
            auto& b = alone[(size_t) t];
            const TapeChain::Lane lane{sets[1][(size_t) t].get(), b.getWritePointer (0), b.getWritePointer (1), monoTracks[t]};
            // Passing the address of one lane with a count of 1 treats it as a one-lane array.
            TapeChain::applyTapeLowpass (&lane, 1, laneBlock, tape);
            lane.chain->applyHeadLevelAndDrive (lane.left, lane.right, laneBlock, monoTracks[t], true, tape);
            TapeChain::applyNoiseLimiterAndWobble (&lane, 1, laneBlock, tape);
        }

        expectSame (together, alone, block);

        for (int t = 0; t < tracks; ++t)
        {
            if (!monoTracks[t])
                continue;

            for (int k = 0; k < laneBlock; ++k)
                ASSERT_EQ (together[(size_t) t].getSample (0, k), together[(size_t) t].getSample (1, k)) << "mono onto both channels";
        }
    }
}

TEST (TrackLanes, ChannelStripsSoundTheSameTogetherAsAlone)
{
    struct Setting
    {
        float level, pan, lowEq, highEq;
        bool mute, solo;
    };

    // Track 2 is soloed, track 3 muted, and track 4 both muted and soloed.
    const Setting settings[tracks]{
        {1.0f, 0.0f, 0.0f, 0.0f, false, false},
        {0.5f, -0.7f, 6.0f, -4.0f, false, true},
        {2.0f, 0.4f, -8.0f, 10.0f, true, false},
        {0.8f, 1.0f, 3.0f, 3.0f, true, true},
    };

    std::array<ChannelStrip, tracks> sets[2];

    for (auto& set : sets)
        for (int t = 0; t < tracks; ++t)
        {
            auto& strip = set[(size_t) t];
            const auto& s = settings[t];
            strip.setLevel (s.level);
            strip.setPan (s.pan);
            strip.setLowEq (s.lowEq);
            strip.setHighEq (s.highEq);
            strip.setMute (s.mute);
            strip.setSolo (s.solo);
            strip.prepare (44100.0);
        }

    Blocks together, alone;
    juce::Random inputs[2]{juce::Random (9), juce::Random (9)};

    for (int block = 0; block < 40; ++block)
    {
        TapeBlockState tape;
        // Solo is active for blocks 0 to 19 and released from block 20, so mute and solo are
        // checked in both states.
        tape.anyTrackSoloed = block < 20;

        // Settings that glide halfway through.
        if (block == 10)
            for (auto& set : sets)
                for (int t = 0; t < tracks; ++t)
                {
                    // Each strip takes the next track's values, so track 1 moves to level 0.5, low
                    // EQ 6 dB and pan -0.7.
                    set[(size_t) t].setLevel (settings[(t + 1) % tracks].level);
                    set[(size_t) t].setLowEq (settings[(t + 1) % tracks].lowEq);
                    set[(size_t) t].setPan (settings[(t + 1) % tracks].pan);
                }

        fillInput (together, inputs[0]);
        fillInput (alone, inputs[1]);

        ChannelStrip::Lane lanes[tracks];

        for (int t = 0; t < tracks; ++t)
        {
            auto& b = together[(size_t) t];
            lanes[t] = {&sets[0][(size_t) t], b.getWritePointer (0), b.getWritePointer (1), monoTracks[t]};
        }

        // One call processes all four lanes here, against one call per lane on the alone path.
        ChannelStrip::process (lanes, tracks, laneBlock, tape);

        for (int t = 0; t < tracks; ++t)
        {
            auto& b = alone[(size_t) t];
            const ChannelStrip::Lane lane{&sets[1][(size_t) t], b.getWritePointer (0), b.getWritePointer (1), monoTracks[t]};
            ChannelStrip::process (&lane, 1, laneBlock, tape);
        }

        expectSame (together, alone, block);
    }
}
