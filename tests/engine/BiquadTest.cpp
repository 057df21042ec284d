/*
 * Tests Biquad by measuring the steady-state gain of each filter type on sines. It also checks
 * that a new filter and a flat shelf pass the signal unchanged, that gain and rate changes
 * recompute the coefficients, and that copying settings keeps the filter's own history. Unusable
 * settings must leave the signal untouched.
 */
#include "engine/Biquad.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr float biquadRate = 48000.0f;

    // Runs a sine through the filter and returns the gain in dB measured over the
    // second half (steady state).
    double measuredGainDb (Biquad& filter, double hz)
    {
        filter.reset();
        // 48000 samples at 48 kHz is one second. The first 24000 are left out so the filter's
        // start-up transient does not enter the ratio.
        const int n = 48000;
        double inSum = 0.0, outSum = 0.0;

        for (int i = 0; i < n; ++i)
        {
            const auto x = (float) std::sin (2.0 * 3.141592653589793 * hz * i / biquadRate);
            const float y = filter.processSample (x);

            if (i >= n / 2)
            {
                inSum += (double) x * x;
                outSum += (double) y * y;
            }
        }

        // The ratio of summed squares is a power ratio, hence 10·log10. An output at half the
        // input's amplitude gives 0.25, about -6.02 dB.
        return 10.0 * std::log10 (outSum / inSum);
    }
} // namespace

TEST (Biquad, SteadyStateGainOfEachType)
{
    struct Case
    {
        int type;
        float gainDb;
        float frequency;
        double probeHz;
        double expectedDb;
        double toleranceDb;
    };

    // Each row gives the type, the gain in dB (used by the peaking and shelf types), the corner or
    // centre frequency, the probe frequency, and the expected gain with its tolerance. The ±4 dB
    // rows probe far into a roll-off, at -40 dB.
    const Case cases[] = {
        {Biquad::lowPass, 0.0f, 1000.0f, 50.0, 0.0, 0.05},
        {Biquad::lowPass, 0.0f, 1000.0f, 10000.0, -40.0, 4.0},
        {Biquad::highPass, 0.0f, 1000.0f, 15000.0, 0.0, 0.1},
        {Biquad::highPass, 0.0f, 1000.0f, 100.0, -40.0, 4.0},
        {Biquad::bandPass, 0.0f, 1000.0f, 1000.0, 0.0, 0.05},
        {Biquad::bandPass, 0.0f, 1000.0f, 50.0, -29.0, 1.0},
        {Biquad::notch, 0.0f, 1000.0f, 1000.0, -60.0, 40.0},
        {Biquad::notch, 0.0f, 1000.0f, 50.0, 0.0, 0.1},
        {Biquad::peaking, 6.0f, 1000.0f, 1000.0, 6.0, 0.05},
        {Biquad::peaking, -12.0f, 1000.0f, 1000.0, -12.0, 0.05},
        {Biquad::peaking, 6.0f, 1000.0f, 20.0, 0.0, 0.1},
        {Biquad::lowShelf, 6.0f, 500.0f, 30.0, 6.0, 0.1},
        {Biquad::lowShelf, 6.0f, 500.0f, 15000.0, 0.0, 0.1},
        {Biquad::highShelf, 7.5f, 6000.0f, 20000.0, 7.5, 0.3},
        {Biquad::highShelf, 7.5f, 6000.0f, 100.0, 0.0, 0.05},
        {Biquad::highShelf, -20.0f, 8560.0f, 22000.0, -20.0, 0.5},
    };

    for (const auto& c : cases)
    {
        Biquad filter;
        filter.setup (c.type, c.gainDb, c.frequency, biquadRate, 1.0f);
        const double db = measuredGainDb (filter, c.probeHz);

        // The notch row at its centre only asks for a gain below -20 dB, with no lower limit,
        // instead of the listed -60 ± 40.
        if (c.type == Biquad::notch && c.expectedDb < -30.0)
            EXPECT_LT (db, -20.0) << "notch at its centre";
        else
            EXPECT_NEAR (db, c.expectedDb, c.toleranceDb) << "type " << c.type << " at " << c.probeHz << " Hz";
    }
}

TEST (Biquad, ShelfAtZeroDecibelsAndNewFilterPassUnchanged)
{
    Biquad fresh;
    Biquad flatShelf;
    flatShelf.setup (Biquad::highShelf, 0.0f, 8560.0f, biquadRate, 1.0f);

    for (int i = 0; i < 256; ++i)
    {
        const float x = (float) std::sin (i * 0.37) * 0.8f;
        EXPECT_NEAR (fresh.processSample (x), x, 1.0e-5f);
        EXPECT_NEAR (flatShelf.processSample (x), x, 1.0e-5f);
    }
}

TEST (Biquad, GainAndSampleRateChangesRecomputeCoefficients)
{
    Biquad filter;
    filter.setup (Biquad::highShelf, 0.0f, 6000.0f, 44100.0f, 1.0f);
    filter.setGainDecibels (7.5f);
    // The filter was set up at 44100 Hz with a flat shelf. Both the computed response and the
    // measured gain must show 7.5 dB at the new 48 kHz rate, which proves both changes reached the
    // coefficients.
    filter.setSampleRate (biquadRate);

    EXPECT_EQ (filter.getSampleRate(), biquadRate);
    EXPECT_NEAR (20.0 * std::log10 (filter.getMagnitudeForFrequency (20000.0)), 7.5, 0.3);
    EXPECT_NEAR (measuredGainDb (filter, 20000.0), 7.5, 0.3);
}

TEST (Biquad, CopySettingsKeepsOwnState)
{
    Biquad source;
    source.setup (Biquad::lowPass, 0.0f, 200.0f, biquadRate, 1.0f);

    Biquad a;
    Biquad b;
    a.setup (Biquad::lowPass, 0.0f, 200.0f, biquadRate, 1.0f);

    // b runs as a pass-through first, building up state of its own.
    for (int i = 0; i < 64; ++i)
    {
        a.processSample (1.0f);
        b.processSample (1.0f);
    }

    b.copySettingsFrom (source);
    EXPECT_EQ (b.getType(), Biquad::lowPass);
    EXPECT_EQ (b.getFrequency(), 200.0f);

    // With the same coefficients but different histories the outputs differ
    // for a while; a reset brings both onto the same path.
    EXPECT_NE (a.processSample (0.0f), b.processSample (0.0f));
    // Resetting clears both histories, so equal inputs then give bit-identical outputs, which is
    // why the loop compares them with EXPECT_EQ.
    a.reset();
    b.reset();

    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (a.processSample (0.5f), b.processSample (0.5f));
}

TEST (Biquad, UnusableSettingsPassTheSignal)
{
    struct Case
    {
        int type;
        float frequency;
        float sampleRate;
    };

    // The cases are type numbers 7 and -1, a zero frequency, a zero sample rate, and a 30 kHz
    // corner above the 24 kHz limit of a 48 kHz rate. Each must pass 0.25 through exactly and stay
    // finite.
    const Case cases[] = {{7, 1000.0f, biquadRate}, {-1, 1000.0f, biquadRate}, {Biquad::lowPass, 0.0f, biquadRate}, {Biquad::lowPass, 1000.0f, 0.0f}, {Biquad::lowPass, 30000.0f, biquadRate}};

    for (const auto& c : cases)
    {
        Biquad filter;
        filter.setup (c.type, 3.0f, c.frequency, c.sampleRate, 1.0f);

        for (int i = 0; i < 16; ++i)
        {
            const float y = filter.processSample (0.25f);
            EXPECT_TRUE (std::isfinite (y));
            EXPECT_FLOAT_EQ (y, 0.25f);
        }
    }
}
