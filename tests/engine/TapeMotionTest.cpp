/*
 * Tests the tape transport's speed modulation and tape noise through its setters, process and
 * snapshot getters, run in blocks of 32 samples at 48 kHz (10 ms is 15 blocks). Wow and flutter
 * are measured as the semitone gap between the current and the smoothed speed, with depth equal to
 * wobble squared times each amount. Drift segments, the shape oscillator, the noise level and
 * colour, and dropout dips are each checked against their rules. Drift draws on the shared random
 * generator, which is given a fixed seed for its statistics.
 */
#include "TransportTestSupport.h"

#include "engine/RandomGenerator.h"
#include "engine/TapeDriftGenerator.h"

#include <cmath>

using namespace transport_test;

namespace
{
    struct Modulation
    {
        double amplitude = 0.0; // semitones, largest deviation
        double frequency = 0.0; // Hz, from upward zero crossings
    };

    // Plays the tape and measures the speed modulation in semitones
    // (current speed against the smoothed speed) over two seconds.
    Modulation measureModulation (TapeTransport& t)
    {
        // One second of blocks is run and discarded first, so start-up and smoothing are not
        // measured.
        t.requestPlay (true);

        for (int i = 0; i < blocksPerSecond; ++i)
            t.process();

        Modulation m;
        double previous = 0.0;
        int crossings = 0;
        const int blocks = 2 * blocksPerSecond;

        for (int i = 0; i < blocks; ++i)
        {
            t.process();
            // u is the current speed relative to the smoothed speed in semitones: a ratio of
            // 2^(1/12) gives 1.
            const double u = 12.0 * std::log2 (t.getCurrentSpeed() / t.getSmoothedSpeed());
            m.amplitude = std::max (m.amplitude, std::abs (u));

            // previous starts at 0, so the first block is skipped. Upward crossings over the 2 s
            // window are halved to give Hz; for example, 6 crossings give 3 Hz.
            if (i > 0 && previous < 0.0 && u >= 0.0)
                ++crossings;

            previous = u;
        }

        m.frequency = crossings / 2.0;
        return m;
    }
} // namespace

TEST (TapeMotion, WowAndFlutterDepthAndRateFollowTheWobble)
{
    struct Case
    {
        float wobble;
        float wow;
        float flutter;
        float wowHz;
        float flutterHz;
        double tapeSpeed;
        double amplitude;
        double frequency;
    };

    // Wobble 0.5 with wow 1 gives 0.5² · 1 = 0.25 semitones, and with flutter 0.8 gives 0.25 · 0.8
    // = 0.2. A 3 Hz wow at tape speed 2 measures 6 Hz.
    const Case cases[] = {
        {1.0f, 1.0f, 0.0f, 3.0f, 30.0f, 1.0, 1.0, 3.0},
        {0.5f, 1.0f, 0.0f, 3.0f, 30.0f, 1.0, 0.25, 3.0},
        {1.0f, 0.5f, 0.0f, 3.0f, 30.0f, 2.0, 0.5, 6.0}, // the wow runs with the tape
        {1.0f, 0.0f, 1.0f, 3.0f, 30.0f, 1.0, 1.0, 30.0},
        {0.5f, 0.0f, 0.8f, 3.0f, 20.0f, 1.0, 0.2, 20.0},
    };

    for (const auto& c : cases)
    {
        TapeTransport t;
        t.prepare (transportSampleRate);
        // Drift is off, so only wow and flutter move the speed.
        t.setDriftAmount (0.0f);
        t.setWobble (c.wobble);
        t.setWowAmount (c.wow);
        t.setFlutterAmount (c.flutter);
        t.setWowFrequency (c.wowHz);
        t.setFlutterFrequency (c.flutterHz);
        t.setTapeSpeed (c.tapeSpeed);

        const auto m = measureModulation (t);
        EXPECT_NEAR (m.amplitude, c.amplitude, 0.03 * c.amplitude) << "wobble " << c.wobble;
        // The 0.51 Hz tolerance allows one crossing more or fewer in the two seconds.
        EXPECT_NEAR (m.frequency, c.frequency, 0.51) << "wobble " << c.wobble;
    }
}

TEST (TapeMotion, NoSpeedModulationAtWobbleZero)
{
    TapeTransport t;
    t.prepare (transportSampleRate);
    t.setWobble (0.0f);
    t.setWowAmount (1.0f);
    t.setFlutterAmount (1.0f);
    t.setDriftAmount (1.0f);
    t.requestPlay (true);

    for (int i = 0; i < 3 * blocksPerSecond; ++i)
    {
        t.process();
        // Even with full wow, flutter and drift, wobble 0 must leave the speed exactly equal to
        // its smoothed value.
        ASSERT_EQ (t.getCurrentSpeed(), t.getSmoothedSpeed());
    }
}

TEST (TapeMotion, TransportStartsWithTheDefaultWobble)
{
    // A fresh transport behaves as with "wobble" at its default of 0.5: a
    // full wow amount swings by 0.5 * 0.5 semitones.
    TapeTransport t;
    t.prepare (transportSampleRate);
    // Drift and flutter are off, so the 0.25 comes from wow alone.
    t.setDriftAmount (0.0f);
    t.setWowAmount (1.0f);
    t.setFlutterAmount (0.0f);

    EXPECT_NEAR (measureModulation (t).amplitude, 0.25, 0.01);
}

TEST (TapeMotion, StoppedTapeFreezesWowButDriftKeepsCounting)
{
    TapeTransport t;
    t.prepare (transportSampleRate);
    // The tape is never told to play, so it stays stopped; the phases are read after one block.
    t.process();

    const float wowPhase = t.getTapeMotion().getWow().phase;
    const float flutterPhase = t.getTapeMotion().getFlutter().phase;
    const int countdown = t.getTapeMotion().getDrift().countdown;

    for (int i = 0; i < 100; ++i)
        t.process();

    EXPECT_EQ (t.getTapeMotion().getWow().phase, wowPhase);
    EXPECT_EQ (t.getTapeMotion().getFlutter().phase, flutterPhase);
    // Wow and flutter phases hold still, while the drift countdown keeps changing and the speed
    // stays at 0.
    EXPECT_NE (t.getTapeMotion().getDrift().countdown, countdown);
    EXPECT_EQ (t.getCurrentSpeed(), 0.0);
}

TEST (TapeMotion, DeepDriftEventsOnlyAboveWobble06)
{
    struct Case
    {
        float wobble;
        double minShare; // share of deep segments
        double maxShare;
    };

    // A fixed seed keeps the share of deep segments repeatable.
    RandomGenerator::reseed (7);

    // Above 0.6 two of n segments are deep, n falling from 11 to 4 at wobble 1.
    for (const auto c : {Case{0.6f, 0.0, 0.0}, Case{0.5f, 0.0, 0.0}, Case{0.8f, 0.15, 0.35},
                         Case{1.0f, 0.47, 0.53}})
    {
        TapeDriftGenerator drift;
        drift.sampleRate = 48000.0f;
        drift.wobble = c.wobble;
        int deep = 0;
        const int segments = 4000;

        for (int i = 0; i < segments; ++i)
        {
            drift.newSegment();

            // A depth of exactly 16 marks a deep segment, which uses a decay shape starting at
            // phase 0.
            if (drift.depth == 16.0f)
            {
                ++deep;
                EXPECT_TRUE (drift.lfo.shape == TapeLfo::risingDecay || drift.lfo.shape == TapeLfo::fallingDecay);
                EXPECT_EQ (drift.lfo.phase, 0.0f);
            }
            else
            {
                EXPECT_EQ (drift.lfo.shape, TapeLfo::sine);
                EXPECT_GE (drift.depth, 0.5f);
                EXPECT_LE (drift.depth, 1.0f);
                // Half of a 3 to 10 second cycle, in blocks.
                EXPECT_GE (drift.countdown, (int) (3.0 * 48000 * 0.5 / 32) - 1);
                EXPECT_LE (drift.countdown, (int) (10.0 * 48000 * 0.5 / 32));
            }
        }

        // At wobble 1, two deep segments in four gives 0.5; at 0.8 the share must fall within 0.15
        // to 0.35; at 0.6 and below there are none.
        EXPECT_GE (deep / (double) segments, c.minShare) << "wobble " << c.wobble;
        EXPECT_LE (deep / (double) segments, c.maxShare) << "wobble " << c.wobble;
    }

    // Reseeded afterwards so that seed 7 stays local to this test.
    RandomGenerator::reseed();
}

TEST (TapeMotion, OscillatorPhaseWrapsForAnyIncrement)
{
    // Increments of 1 or more, and negative ones, must still leave the phase in [0, 1) after each
    // step, with the saw output in [-1, 1].
    for (float increment : {0.3f, 1.0f, 2.75f, -0.4f})
    {
        TapeLfo lfo;
        lfo.shape = TapeLfo::saw;
        lfo.increment = increment;

        for (int i = 0; i < 50; ++i)
        {
            const float y = lfo.next();
            ASSERT_GE (lfo.phase, 0.0f) << increment;
            ASSERT_LT (lfo.phase, 1.0f) << increment;
            ASSERT_GE (y, -1.0f);
            ASSERT_LE (y, 1.0f);
        }
    }
}

TEST (TapeMotion, NoiseLevelFollowsTheSquareLaw)
{
    struct Case
    {
        float value;
        float level;
    };

    // The level is 0.05 times the value squared: 0.5 gives 0.05 · 0.25 = 0.0125.
    for (const auto c : {Case{0.0f, 0.0f}, Case{0.2f, 0.002f}, Case{0.5f, 0.0125f}, Case{1.0f, 0.05f}})
    {
        TapeTransport t;
        t.prepare (transportSampleRate);
        t.setNoiseLevel (c.value);

        // 10 ms of blocks: 15 at 48 kHz.
        for (int i = 0; i < 14; ++i)
            t.process();

        // After 14 of the 15 blocks the level must still be short of its target.
        if (c.value != 0.2f)
        {
            EXPECT_NE (t.getNoiseLevel(), c.level) << "still ramping";
        }

        t.process();
        // The 15th block completes the 10 ms ramp.
        EXPECT_NEAR (t.getNoiseLevel(), c.level, 1.0e-7f) << c.value;
    }
}

TEST (TapeMotion, NoiseColourDependsOnSpeedAndTapeType)
{
    // Extra shelf gain above normal speed. The curve is near 0 at speed 1 and about 0.40 at speed
    // 2, scaled by 6 for the non-chrome tape (about 2.4 dB) and 8 for chrome (about 3.2 dB).
    const auto highSpeedGain = [] (double s, float perType)
    { return (float) (1.122143 - 1.748574 * std::exp (-0.4435606 * s)) * perType; };

    struct Case
    {
        bool chrome;
        double tapeSpeed;
        float shelfDb;
    };

    // The non-chrome tape has a 7.5 dB shelf at speed 1 and below and chrome has none; only speeds
    // above 1 add the extra gain.
    const Case cases[] = {
        {false, 1.0, 7.5f},
        {true, 1.0, 0.0f},
        {false, 0.5, 7.5f},
        {false, 2.0, 7.5f + highSpeedGain (2.0, 6.0f)},
        {true, 2.0, highSpeedGain (2.0, 8.0f)},
    };

    for (const auto& c : cases)
    {
        TapeTransport t;
        t.prepare (transportSampleRate);
        t.setWobble (0.0f);
        t.setChromeTape (c.chrome);
        t.setTapeSpeed (c.tapeSpeed);
        t.requestPlay (true);

        for (int i = 0; i < 3 * blocksPerSecond; ++i)
            t.process();

        EXPECT_TRUE (t.isChromeTape() == c.chrome);

        Biquad shelf;
        float lowPass[2]{};
        t.getNoiseToneSnapshot (shelf, lowPass);
        EXPECT_NEAR (shelf.getGainDecibels(), c.shelfDb, 1.0e-3f) << "chrome " << c.chrome << " speed " << c.tapeSpeed;
        // The response at 20 kHz must lie within 0.6 dB of the shelf gain, and the low-pass pair
        // must keep its second value at 1/(1 + first).
        EXPECT_NEAR (20.0 * std::log10 (shelf.getMagnitudeForFrequency (20000.0)), c.shelfDb, 0.6);
        EXPECT_NEAR (lowPass[1], 1.0f / (1.0f + lowPass[0]), 1.0e-6f);
    }

    // The hiss loses its top end as the tape slows: the low-pass coefficient
    // is the trapezoidal tan(pi fc / fs) for fc = 25 kHz times speed squared.
    for (const auto& [speed, cutoff] : {std::pair{0.5, 6250.0}, std::pair{0.1, 250.0}})
    {
        TapeTransport t;
        t.prepare (transportSampleRate);
        t.setWobble (0.0f);
        t.setTapeSpeed (speed);
        t.requestPlay (true);

        for (int i = 0; i < 3 * blocksPerSecond; ++i)
            t.process();

        Biquad shelf;
        float lowPass[2]{};
        t.getNoiseToneSnapshot (shelf, lowPass);
        // At speed 0.5 the cutoff is 25 kHz · 0.25 = 6250 Hz, checked to 1%.
        EXPECT_NEAR (lowPass[0], std::tan (3.141592653589793 * cutoff / transportSampleRate), 0.01 * lowPass[0]) << speed;
    }
}

TEST (TapeMotion, NoDropoutsAtZero)
{
    TapeTransport t;
    t.prepare (transportSampleRate);
    t.setDropoutsAmount (0.0f);
    t.requestPlay (true);
    WobbleSnapshot snapshot;

    for (int i = 0; i < 20; ++i)
        t.process();

    for (int i = 0; i < 3 * blocksPerSecond; ++i)
    {
        t.process();
        t.getWobbleSnapshot (snapshot);
        // With dropouts at 0, both level targets must stay exactly 1 and both shelves at 0 dB on
        // every block.
        ASSERT_EQ (snapshot.targetA, 1.0f);
        ASSERT_EQ (snapshot.targetB, 1.0f);
        ASSERT_EQ (snapshot.filterA.getGainDecibels(), 0.0f);
        ASSERT_EQ (snapshot.filterB.getGainDecibels(), 0.0f);
    }
}

TEST (TapeMotion, FullDropoutsDipLevelAndTreble)
{
    TapeTransport t;
    t.prepare (transportSampleRate);
    t.setDropoutsAmount (1.0f);
    t.requestPlay (true);
    WobbleSnapshot snapshot;
    float lowestGain = 1.0f;
    float lowestShelf = 0.0f;

    for (int i = 0; i < 10 * blocksPerSecond; ++i)
    {
        t.process();
        t.getWobbleSnapshot (snapshot);

        // Level targets must stay within 0 to 1 and shelf gains within -20 to 0 dB, with a small
        // float allowance at -20.
        for (const float g : {snapshot.targetA, snapshot.targetB})
        {
            ASSERT_GE (g, 0.0f);
            ASSERT_LE (g, 1.0f);
            lowestGain = std::min (lowestGain, g);
        }

        for (const float db : {snapshot.filterA.getGainDecibels(), snapshot.filterB.getGainDecibels()})
        {
            ASSERT_GE (db, -20.0f - 1.0e-4f);
            ASSERT_LE (db, 0.0f);
            lowestShelf = std::min (lowestShelf, db);
        }

        // A level dip only comes with a deep treble dip.
        if (snapshot.targetA < 1.0f)
        {
            ASSERT_LT (snapshot.filterA.getGainDecibels(), -10.0f);
        }
    }

    // Over ten seconds at the full amount, some dip must go below 0.9 in level and below -10 dB in
    // treble.
    EXPECT_LT (lowestGain, 0.9f);
    EXPECT_LT (lowestShelf, -10.0f);
}
