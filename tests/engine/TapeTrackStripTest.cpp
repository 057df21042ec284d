/*
 * Tests for the channel strip of a TapeTrack. Level, pan, mute, solo and the shelving EQ are each
 * measured as the ratio of output RMS to a flat reference render. The reverb and delay sends are
 * checked against the output channels, input monitoring is checked with the track armed and
 * disarmed, and the normal-tape treble loss is compared against chrome. Every strip case builds a
 * fresh track, installs a quiet stereo sine, renders it through a TapeDriver and reads only the
 * second half of the output, after smoothers and filters have settled.
 */
#include "TrackTestSupport.h"

#include "engine/Biquad.h"

#include <gtest/gtest.h>

using namespace trackTests;

namespace
{
    // Field order matters: the aggregate initialisers in the case table fill these fields in
    // sequence, so {1.0f, 0.5f} sets only level and pan.
    struct StripSettings
    {
        float level = 1.0f;
        float pan = 0.0f;
        float lowEq = 0.0f;
        float highEq = 0.0f;
        bool mute = false;
        bool solo = false;
        bool otherTrackSoloed = false;
    };

    /** RMS of each output channel over the second half of 0.5 s of a quiet sine. */
    std::pair<float, float> renderStrip (double frequency, const StripSettings& s)
    {
        TapeTrack track (1);
        // Set before prepare, so the smoothers start at their targets.
        track.setLevel (s.level);
        track.setPan (s.pan);
        track.setLowEq (s.lowEq);
        track.setHighEq (s.highEq);
        track.setMute (s.mute);
        track.setSolo (s.solo);
        track.prepare (44100.0);

        // Quiet enough that drive, limiter and output stage stay linear.
        EXPECT_TRUE (installSample (track, makeSine (2, 44100, 44100.0, frequency, 0.0005f), 44100.0));
        track.setEnd (9.0f);

        TapeDriver driver (44100.0, 10.0f, 1.0);
        // The driver's state, not the track, tells the track whether any solo is active, so a
        // track soloing itself must also raise this flag.
        driver.state.anyTrackSoloed = s.otherTrackSoloed || s.solo;
        const auto out = render (track, driver, 0.5);
        const auto n = out.getNumSamples();
        // Skipping the first half, n / 2 samples, leaves out the start-up transients of the
        // filters and smoothers.
        return {rms (out.getReadPointer (0), n / 2, n), rms (out.getReadPointer (1), n / 2, n)};
    }

    // Gives the ideal shelf magnitude at one frequency, which is the expected ratio for the EQ
    // cases. The table uses type 6 with a 7500 Hz corner for high EQ and type 5 with a 150 Hz
    // corner for low EQ.
    double shelfGain (int type, float decibels, float cornerHz, double frequency)
    {
        Biquad shelf;
        shelf.setup (type, decibels, cornerHz, 44100.0f, 1.0f);
        return shelf.getMagnitudeForFrequency (frequency);
    }
} // namespace

TEST (TapeTrackStrip, LevelPanMuteSoloAndEqFollowTheirLaws)
{
    // The expected pan values follow (1 - p^2)^1.5, with p = (1 + pan) / 2 for the left side and
    // (1 - pan) / 2 for the right. At pan 0.5, left is 0.4375^1.5 / 0.6495, about 0.446, and right
    // is 0.9375^1.5 / 0.6495, about 1.398.
    const auto centre = std::pow (0.75, 1.5); // 0.649519 per side at pan 0

    struct Case
    {
        const char* name;
        double frequency;
        StripSettings settings;
        double expectedLeft, expectedRight; // relative to level 1, pan centre, flat EQ
    };

    const Case cases[]{
        {"level 0.5", 1000.0, {0.5f}, 0.5, 0.5},
        {"level 2", 1000.0, {2.0f}, 2.0, 2.0},
        {"pan hard left", 1000.0, {1.0f, -1.0f}, 1.0 / centre, 0.0},
        {"pan hard right", 1000.0, {1.0f, 1.0f}, 0.0, 1.0 / centre},
        {"pan half right", 1000.0, {1.0f, 0.5f}, std::pow (1.0 - 0.75 * 0.75, 1.5) / centre, std::pow (1.0 - 0.25 * 0.25, 1.5) / centre},
        {"muted", 1000.0, {1.0f, 0.0f, 0.0f, 0.0f, true}, 0.0, 0.0},
        {"muted and soloed", 1000.0, {1.0f, 0.0f, 0.0f, 0.0f, true, true}, 1.0, 1.0},
        {"another track soloed", 1000.0, {1.0f, 0.0f, 0.0f, 0.0f, false, false, true}, 0.0, 0.0},
        {"soloed beside another", 1000.0, {1.0f, 0.0f, 0.0f, 0.0f, false, true, true}, 1.0, 1.0},
        {"high EQ +6 dB", 12000.0, {1.0f, 0.0f, 0.0f, 6.0f}, shelfGain (6, 6.0f, 7500.0f, 12000.0), shelfGain (6, 6.0f, 7500.0f, 12000.0)},
        {"high EQ -12 dB", 12000.0, {1.0f, 0.0f, 0.0f, -12.0f}, shelfGain (6, -12.0f, 7500.0f, 12000.0), shelfGain (6, -12.0f, 7500.0f, 12000.0)},
        {"low EQ +6 dB", 80.0, {1.0f, 0.0f, 6.0f}, shelfGain (5, 6.0f, 150.0f, 80.0), shelfGain (5, 6.0f, 150.0f, 80.0)},
        {"low EQ -12 dB", 80.0, {1.0f, 0.0f, -12.0f}, shelfGain (5, -12.0f, 150.0f, 80.0), shelfGain (5, -12.0f, 150.0f, 80.0)},
    };

    for (const auto& c : cases)
    {
        // The reference is rendered at each case's own frequency, so the tape and sample response
        // at that frequency cancels in the ratio and only the strip setting is left.
        const auto reference = renderStrip (c.frequency, {});
        ASSERT_GT (reference.first, 0.0f);
        EXPECT_NEAR (reference.first, reference.second, reference.first * 1.0e-3f);

        const auto result = renderStrip (c.frequency, c.settings);
        // The tolerance is 1% absolute plus 1% relative. For hard left, expected 1.540, the ratio
        // may stray by about 0.025.
        EXPECT_NEAR (result.first / reference.first, c.expectedLeft, 0.01 + 0.01 * c.expectedLeft) << c.name;
        EXPECT_NEAR (result.second / reference.second, c.expectedRight, 0.01 + 0.01 * c.expectedRight) << c.name;
    }
}

TEST (TapeTrackStrip, SendsCarryFourTimesTheSendLevelOfTheOutput)
{
    TapeTrack track (1);
    track.setReverbSend (0.25f);
    track.setDelaySend (0.5f);
    track.prepare (44100.0);
    ASSERT_TRUE (installSample (track, makeSine (2, 44100, 44100.0, 500.0, 0.01f), 44100.0));
    track.setEnd (9.0f);

    TapeDriver driver (44100.0, 10.0f, 1.0);
    juce::AudioBuffer<float> block (4, 32), reverb (2, 32), delay (2, 32);

    // This is one hundred 32-sample blocks. The sample check below looks only at the last block,
    // long after the sends' smoothers have settled.
    for (int b = 0; b < 100; ++b)
    {
        block.clear();
        reverb.clear();
        delay.clear();
        track.process (block, reverb, delay, TapeTrack::OwnOutput::on, driver.next());
    }

    for (int i = 0; i < 32; ++i)
    {
        // A send of 0.25 times 4 gives unity, so reverb left equals the output left; a send of 0.5
        // times 4 gives 2 on the delay's right channel.
        EXPECT_NEAR (reverb.getSample (0, i), block.getSample (0, i), 1.0e-6f);
        EXPECT_NEAR (delay.getSample (1, i), 2.0f * block.getSample (1, i), 1.0e-6f);
    }

    // Own output: the signal before the channel strip, scaled by 0.348.
    EXPECT_GT (rms (block.getReadPointer (2), 0, 32), 0.0f);
}

TEST (TapeTrackStrip, MonitoredInputPassesWhileTheTapeStands)
{
    TapeTrack track (2);
    track.prepare (44100.0);
    track.setRecordEnabled (true);

    TapeDriver driver (44100.0, 10.0f, 0.0);
    driver.state.monitoringInput = true;

    juce::AudioBuffer<float> block (4, 32), reverb (2, 32), delay (2, 32);
    float energy = 0.0f;

    for (int b = 0; b < 50; ++b)
    {
        auto input = makeSine (2, 32, 44100.0, 1000.0, 0.1f);
        block.clear();
        block.copyFrom (0, 0, input, 0, 0, 32);
        block.copyFrom (1, 0, input, 1, 0, 32);
        track.process (block, reverb, delay, TapeTrack::OwnOutput::off, driver.next());
        // Only the last block's RMS is kept, so the check reflects steady state rather than the
        // start.
        energy = rms (block.getReadPointer (0), 0, 32);
    }

    EXPECT_GT (energy, 0.01f);

    // Not armed: the input is never heard.
    track.setRecordEnabled (false);

    for (int b = 0; b < 50; ++b)
    {
        block.clear();
        // Only channel 0 is fed here, from a one-channel sine.
        block.copyFrom (0, 0, makeSine (1, 32, 44100.0, 1000.0, 0.1f), 0, 0, 32);
        track.process (block, reverb, delay, TapeTrack::OwnOutput::off, driver.next());
    }

    EXPECT_LT (rms (block.getReadPointer (0), 0, 32), 1.0e-4f); // only the high-pass state still decays
}

TEST (TapeTrackStrip, NormalTapeDullsTheTrebleAndChromeDoesNot)
{
    const auto trebleLevel = [] (bool chrome)
    {
        TapeTrack track (1);
        track.prepare (44100.0);
        EXPECT_TRUE (installSample (track, makeSine (2, 44100, 44100.0, 12000.0, 0.0005f), 44100.0));
        track.setEnd (9.0f);

        TapeDriver driver (44100.0, 10.0f, 1.0);
        driver.state.chromeTape = chrome;
        const auto out = render (track, driver, 0.3);
        return rms (out.getReadPointer (0), out.getNumSamples() / 2, out.getNumSamples());
    };

    // A 12 kHz tone on normal tape must come out below 60% of its level on chrome.
    EXPECT_LT (trebleLevel (false), 0.6f * trebleLevel (true));
}
