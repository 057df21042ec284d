#include "TrackTestSupport.h"

#include "common/Identifiers.h"
#include "engine/ClipData.h"
#include "engine/ClipState.h"
#include "engine/FadeCurve.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace trackTests;

namespace
{
    constexpr double handOverRate = 44100.0;
    constexpr float tapeLength = 10.0f;

    /** A sine whose period is one block, so that every block of it has the same level. */
    juce::AudioBuffer<float> blockPeriodSine()
    {
        return makeSine (1, 1378 * TapeTrack::blockSize, handOverRate, handOverRate / TapeTrack::blockSize, 0.1f);
    }

    float blockLevel (const juce::AudioBuffer<float>& block)
    {
        return rms (block.getReadPointer (0), 0, TapeTrack::blockSize);
    }
} // namespace

// Run under ThreadSanitizer by CI (label "tsan"). The message thread moves a
// clip between two states through its "Sample" node (every property written on
// its own, as an undo does) while an audio thread renders: each block must play
// one of the two states, never the fade length of one with the curve of the other.
TEST (TapeTrackClipHandOver, EveryBlockPlaysOneWholeClipWhileEditsLand)
{
    juce::ValueTree tracks (IDs::Tracks);
    juce::ValueTree trackNode (IDs::Track);
    juce::ValueTree sampleNode (IDs::Sample);
    trackNode.setProperty (IDs::number, 1, nullptr);
    trackNode.appendChild (sampleNode, nullptr);
    tracks.appendChild (trackNode, nullptr);
    juce::ValueTree root ("Vornakite");
    root.appendChild (tracks, nullptr);

    TapeTrack track (1);
    track.prepare (handOverRate);
    ASSERT_TRUE (installSample (track, blockPeriodSine(), handOverRate));

    ClipData clipData;
    clipData.initialise (&track, nullptr, nullptr);
    clipData.setTrackState (root);

    // Both states cover the whole loop. Full gain, or a linear fade-in over the
    // loop; a half-applied edit fades in along the steep curve instead.
    auto full = track.getClip();
    full.start = 0.0f;
    full.end = tapeLength;
    full.fadeIn = 0.0f;
    full.fadeInCurve = 1.0f;
    auto fading = full;
    fading.fadeIn = tapeLength;
    fading.fadeInCurve = 0.5f;

    full.writeTo (sampleNode, nullptr);
    ASSERT_EQ (track.getClip().fadeInCurve, 1.0f);

    // The level of full gain through the tape chain, once it has settled.
    TapeDriver driver (handOverRate, tapeLength, 1.0);
    const auto settled = render (track, driver, 1.0);
    const auto fullLevel = rms (settled.getReadPointer (0), settled.getNumSamples() - TapeTrack::blockSize, settled.getNumSamples());
    ASSERT_GT (fullLevel, 0.01f);

    struct Block
    {
        float tapeTime, level;
    };

    const auto blocksPerPass = static_cast<int> (tapeLength * handOverRate / TapeTrack::blockSize);
    const auto blockCount = blocksPerPass + blocksPerPass / 2;
    std::vector<Block> blocks ((size_t) blockCount);
    std::atomic<int> edits{0}, rendered{0};

    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> block (4, TapeTrack::blockSize), reverb (2, TapeTrack::blockSize), delay (2, TapeTrack::blockSize);

        for (int b = 0; b < blockCount; ++b)
        {
            // Keeps pace with the edits (bounded), so that both states come by.
            const auto waitEnd = juce::Time::getMillisecondCounter() + 2000;

            while (edits.load() < b / 8 && juce::Time::getMillisecondCounter() < waitEnd)
                std::this_thread::yield();

            block.clear();
            const auto& tape = driver.next();
            track.process (block, reverb, delay, TapeTrack::OwnOutput::off, tape);
            blocks[(size_t) b] = {tape.blockStartPosition, blockLevel (block)};
            rendered.store (b + 1);
        } });

    for (int n = 0; rendered.load() < blockCount; ++n)
    {
        (n % 2 == 0 ? fading : full).writeTo (sampleNode, nullptr);
        edits.fetch_add (1);
    }

    audio.join();

    int fullBlocks = 0, fadingBlocks = 0;

    for (const auto& b : blocks)
    {
        // Away from the loop seam and the start of the fade, where the states differ most.
        if (b.tapeTime < 4.0f || b.tapeTime > 7.0f)
            continue;

        const auto x = b.tapeTime / tapeLength;
        const auto ratio = b.level / fullLevel;
        const auto isFull = std::abs (ratio - 1.0f) < 0.1f;
        const auto isFading = std::abs (ratio - applyFadeCurve (x, 0.5f)) < 0.1f;
        ASSERT_TRUE (isFull || isFading) << "tape time " << b.tapeTime << " level ratio " << ratio
                                         << " (half-applied: " << applyFadeCurve (x, 1.0f) << ")";
        fullBlocks += isFull ? 1 : 0;
        fadingBlocks += isFading ? 1 : 0;
    }

    EXPECT_GT (fullBlocks, 0);
    EXPECT_GT (fadingBlocks, 0);
}

// Setters inside an edit scope change what the track reports at once, but the
// audio thread keeps the clip it had until the scope ends, then takes all of it.
TEST (TapeTrackClipHandOver, AnEditScopeHandsOverItsSettersAsOneClip)
{
    TapeTrack track (1);
    track.prepare (handOverRate);
    ASSERT_TRUE (installSample (track, blockPeriodSine(), handOverRate));

    auto clip = track.getClip();
    clip.start = 0.0f;
    clip.end = tapeLength;
    clip.fadeIn = 0.0f;
    track.setClip (clip);

    TapeDriver driver (handOverRate, tapeLength, 1.0);
    const auto settled = render (track, driver, 4.0);
    const auto fullLevel = rms (settled.getReadPointer (0), settled.getNumSamples() - TapeTrack::blockSize, settled.getNumSamples());
    ASSERT_GT (fullLevel, 0.01f);

    juce::AudioBuffer<float> block (4, TapeTrack::blockSize), reverb (2, TapeTrack::blockSize), delay (2, TapeTrack::blockSize);
    auto levelOfNextBlock = [&]
    {
        block.clear();
        track.process (block, reverb, delay, TapeTrack::OwnOutput::off, driver.next());
        return blockLevel (block);
    };

    {
        const TapeTrack::ClipEditScope edit (track);
        track.setFadeIn (tapeLength);
        track.setFadeInCurve (1.0f);
        EXPECT_EQ (track.getFadeIn(), tapeLength);
        EXPECT_NEAR (levelOfNextBlock() / fullLevel, 1.0f, 0.1f) << "the audio thread still plays the clip it had";
    }

    // Now the steep fade of both settings together (at about 40 % of the tape).
    for (int i = 0; i < 8; ++i)
        levelOfNextBlock();

    EXPECT_LT (levelOfNextBlock() / fullLevel, 0.5f);
}
