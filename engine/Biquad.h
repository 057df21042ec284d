#pragma once

// Second-order IIR filter in the classic cookbook forms (low-pass, high-pass,
// band-pass, notch, peaking, low shelf, high shelf), run in direct form I in
// single precision. The bandwidth is given in octaves; shelves use slope 1.
//
// Thread contract: a Biquad is owned by one thread at a time. setup(),
// setGainDecibels() and setSampleRate() recompute the coefficients without
// allocating, so they may be called on the audio thread. copySettingsFrom()
// copies coefficients and settings but keeps the filter's own state, which is
// how a track takes over the transport's shelf settings every block.
class Biquad
{
public:
    enum Type : int
    {
        lowPass = 0,
        highPass = 1,
        bandPass = 2,
        notch = 3,
        peaking = 4,
        lowShelf = 5,
        highShelf = 6
    };

    // A new filter is a 0 dB high shelf at 1 kHz, 44.1 kHz: it passes the
    // signal unchanged until it is set up.
    Biquad() noexcept;

    void setup (int type, float gainDb, float frequency, float sampleRate, float bandwidth) noexcept;
    void setGainDecibels (float gainDb) noexcept;
    void setSampleRate (float sampleRate) noexcept;

    float processSample (float x) noexcept
    {
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // Filters numSamples samples in place; the same arithmetic as
    // processSample, with the state held in registers across the block.
    void processBlock (float* samples, int numSamples) noexcept
    {
        const float c0 = b0, c1 = b1, c2 = b2, d1 = a1, d2 = a2;
        float sx1 = x1, sx2 = x2, sy1 = y1, sy2 = y2;

        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            const float y = c0 * x + c1 * sx1 + c2 * sx2 - d1 * sy1 - d2 * sy2;
            sx2 = sx1;
            sx1 = x;
            sy2 = sy1;
            sy1 = y;
            samples[i] = y;
        }

        x1 = sx1;
        x2 = sx2;
        y1 = sy1;
        y2 = sy2;
    }

    // True when the filter holds no signal: on silent input it stays silent.
    bool isStateZero() const noexcept { return x1 == 0.0f && x2 == 0.0f && y1 == 0.0f && y2 == 0.0f; }

    // The coefficients and the state, for code that runs several filters of
    // the same form side by side with the same arithmetic.
    struct Coefficients
    {
        float b0, b1, b2, a1, a2;
    };

    struct State
    {
        float x1, x2, y1, y2;
    };

    Coefficients getCoefficients() const noexcept { return {b0, b1, b2, a1, a2}; }
    State getState() const noexcept { return {x1, x2, y1, y2}; }

    void setState (const State& s) noexcept
    {
        x1 = s.x1;
        x2 = s.x2;
        y1 = s.y1;
        y2 = s.y2;
    }

    // Clears the filter state (the coefficients stay).
    void reset() noexcept;

    // Takes coefficients, type, frequency, bandwidth, sample rate and gain
    // from another filter; the state of this filter is kept.
    void copySettingsFrom (const Biquad& other) noexcept;

    int getType() const noexcept { return type; }
    float getGainDecibels() const noexcept { return gain; }
    float getFrequency() const noexcept { return frequency; }
    float getSampleRate() const noexcept { return sampleRate; }
    float getBandwidth() const noexcept { return bandwidth; }

    // Linear magnitude of the current coefficients at a frequency in Hz.
    double getMagnitudeForFrequency (double hz) const noexcept;

private:
    void updateCoefficients() noexcept;

    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    float sampleRate = 44100.0f;
    float frequency = 1000.0f;
    float bandwidth = 1.0f;
    float gain = 0.0f;
    int type = highShelf;
};
