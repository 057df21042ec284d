// The sound of the whole block loop, held against stored renderings: four
// tracks through the tape chain, the channel strips, both sends and effects
// and the master (see GoldenRenderScene.h). Speed work on the engine must keep
// them within 1e-4.

#include "GoldenRenderScene.h"

#include "engine/RandomGenerator.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace
{
    constexpr float tolerance = 1.0e-4f;

    juce::File referenceFile (const char* name)
    {
        return juce::File (DRAVOLUNE_SOURCE_DIR).getChildFile ("tests/core/golden").getChildFile (name);
    }

    struct ScopedFolder
    {
        juce::TemporaryFile holder;
        juce::File get() const { return holder.getFile(); }
        ScopedFolder() { holder.getFile().createDirectory(); }
        ~ScopedFolder() { holder.getFile().deleteRecursively(); }
    };
} // namespace

TEST (ProcessorGoldenRender, FourTracksThroughSendsAndMasterSoundAsStored)
{
    ScopedFolder folder;

    for (const auto& reference : goldenScene::references)
    {
        SCOPED_TRACE (reference.fileName);

        // The shared random sequence (tape motion, the tracks' noise seeds)
        // restarts before the processor is built.
        RandomGenerator::reseed (goldenScene::seed);
        auto processor = std::make_unique<VornakiteAudioProcessor>();
        goldenScene::prepare (*processor, reference.modulation);
        ASSERT_TRUE (goldenScene::loadFourTracks (*processor, folder.get()));
        const auto rendered = goldenScene::renderPlaying (*processor);

        juce::MemoryBlock data;
        ASSERT_TRUE (referenceFile (reference.fileName).loadFileAsData (data));
        ASSERT_EQ (data.getSize(), (size_t) goldenScene::frames * 2 * sizeof (float));
        const auto* stored = static_cast<const float*> (data.getData());

        float worst = 0.0f;
        int worstFrame = 0;
        double energy = 0.0;

        for (int i = 0; i < goldenScene::frames; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto expected = juce::ByteOrder::swapIfBigEndian (stored[2 * i + ch]);
                const auto error = std::abs (rendered.getSample (ch, i) - expected);
                energy += (double) expected * expected;

                if (!(error <= worst))
                {
                    worst = error;
                    worstFrame = i;
                }
            }

        // In the test report: how far from the reference, and a hash of the
        // rendered bits, which a change meant to change no bit leaves as it was.
        std::uint64_t hash = 14695981039346656037ULL;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < goldenScene::frames; ++i)
                hash = (hash ^ std::bit_cast<std::uint32_t> (rendered.getSample (ch, i))) * 1099511628211ULL;

        const auto name = std::string (reference.fileName);
        ::testing::Test::RecordProperty ("worstError_" + name, juce::String (worst, 10).toStdString());
        ::testing::Test::RecordProperty ("renderHash_" + name, juce::String::toHexString ((juce::int64) hash).toStdString());
        EXPECT_LE (worst, tolerance) << "at frame " << worstFrame;
        EXPECT_GT (energy / goldenScene::frames, 1.0e-3) << "the reference holds sound";
    }
}

// Stopped, the tracks and the effects skip their blocks once their tails have
// gone; a render that skips nothing is the measure of what they must sound
// like: the tail after stopping, the silence, and the first block after play.
TEST (ProcessorGoldenRender, SkippingSilenceSoundsLikeRenderingEveryBlock)
{
    ScopedFolder folder;
    std::vector<float> outputs[2];
    int tailEnd = 0, playBlock = 0;

    for (const bool skipping : {true, false})
    {
        VornakiteAudioProcessor processor;
        goldenScene::prepare (processor, 0.0f);
        processor.setSkipsSilence (skipping);
        ASSERT_TRUE (goldenScene::loadFourTracks (processor, folder.get()));
        goldenScene::setUpMix (processor);
        goldenScene::set (processor, "reverb_decay", 0.9f);

        auto& out = outputs[skipping ? 0 : 1];
        juce::AudioBuffer<float> buffer (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()),
                                         goldenScene::hostBlock);
        juce::MidiBuffer midi;

        const auto render = [&] (double seconds)
        {
            for (int b = 0; b < (int) (seconds * goldenScene::sampleRate / goldenScene::hostBlock); ++b)
            {
                buffer.clear();
                processor.processBlock (buffer, midi);

                for (int i = 0; i < goldenScene::hostBlock; ++i)
                {
                    out.push_back (buffer.getSample (0, i));
                    out.push_back (buffer.getSample (1, i));
                }
            }
        };

        processor.getTransport().requestPlay (true);
        render (1.0);
        processor.getTransport().setStopHeld (true);
        processor.getTransport().setStopHeld (false);
        render (0.5);
        tailEnd = (int) out.size();
        render (8.0); // long enough for every tail to fall below -120 dBFS
        processor.getTransport().requestPlay (true);
        playBlock = (int) out.size();
        render (1.0);
    }

    ASSERT_EQ (outputs[0].size(), outputs[1].size());

    const auto worstBetween = [&] (int from, int to, float* peak = nullptr)
    {
        float worst = 0.0f;

        for (int i = from; i < to; ++i)
        {
            worst = juce::jmax (worst, std::abs (outputs[0][(size_t) i] - outputs[1][(size_t) i]));

            if (peak != nullptr)
                *peak = juce::jmax (*peak, std::abs (outputs[1][(size_t) i]));
        }

        return worst;
    };

    // The reverb tail rings on after the tape stops: it is there, and the same.
    float tailPeak = 0.0f;
    const int stopAt = tailEnd - (int) (0.5 * goldenScene::sampleRate) * 2;
    EXPECT_LE (worstBetween (0, stopAt), 1.0e-6f) << "playing";
    EXPECT_LE (worstBetween (stopAt + (int) (0.1 * goldenScene::sampleRate) * 2, tailEnd, &tailPeak), 1.0e-6f) << "the tail";
    EXPECT_GT (tailPeak, 1.0e-3f) << "a tail to compare";
    EXPECT_LE (worstBetween (tailEnd, playBlock), 1.0e-6f) << "the silence";
    EXPECT_LE (worstBetween (playBlock, playBlock + goldenScene::hostBlock * 2), 1.0e-6f) << "the first block after play";
    EXPECT_LE (worstBetween (playBlock, (int) outputs[0].size()), 1.0e-5f) << "the second after play";

    float playedPeak = 0.0f;
    worstBetween (playBlock, (int) outputs[0].size(), &playedPeak);
    EXPECT_GT (playedPeak, 1.0e-2f) << "the tape plays again";
}
