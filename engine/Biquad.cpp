/*
 * Computes the cookbook coefficients of a second-order filter from its type, gain, frequency,
 * sample rate and bandwidth, normalised by the leading feedback term. It also evaluates the
 * response at any frequency. setup and setGainDecibels skip the recompute when nothing changed,
 * setSampleRate always recomputes, and copySettingsFrom copies coefficients and settings without
 * touching the signal history. Settings that cannot give a valid filter fall back to a
 * pass-through.
 */
#include "Biquad.h"

#include <cmath>
#include <complex>

Biquad::Biquad() noexcept
{
    // Runs on the default members: a high shelf at 0 dB. There A is 1, so each numerator
    // coefficient equals its denominator partner and the filter passes the signal unchanged.
    updateCoefficients();
}

void Biquad::setup (int newType, float gainDb, float newFrequency, float newSampleRate, float newBandwidth) noexcept
{
    // The same settings give the same coefficients (a NaN never compares equal).
    if (newType == type && gainDb == gain && newFrequency == frequency && newSampleRate == sampleRate && newBandwidth == bandwidth)
        return;

    type = newType;
    gain = gainDb;
    frequency = newFrequency;
    sampleRate = newSampleRate;
    bandwidth = newBandwidth;
    updateCoefficients();
}

void Biquad::setGainDecibels (float gainDb) noexcept
{
    // The same gain gives the same coefficients: a block that keeps the gain
    // costs no pow, sin, cos or sinh.
    if (gainDb == gain)
        return;

    gain = gainDb;
    updateCoefficients();
}

void Biquad::setSampleRate (float newSampleRate) noexcept
{
    // Unlike setup there is no equality check here, so every call recomputes.
    sampleRate = newSampleRate;
    updateCoefficients();
}

void Biquad::reset() noexcept
{
    x1 = x2 = y1 = y2 = 0.0f;
}

void Biquad::copySettingsFrom (const Biquad& other) noexcept
{
    // Coefficients are copied directly, so no recompute runs. x1, x2, y1 and y2 stay, so this
    // filter keeps its own signal history.
    b0 = other.b0;
    b1 = other.b1;
    b2 = other.b2;
    a1 = other.a1;
    a2 = other.a2;
    type = other.type;
    frequency = other.frequency;
    bandwidth = other.bandwidth;
    sampleRate = other.sampleRate;
    gain = other.gain;
}

double Biquad::getMagnitudeForFrequency (double hz) const noexcept
{
    // Evaluates the transfer function on the unit circle, with z1 as z^-1 and z2 as z^-2. At 0 Hz
    // z1 is 1, so the result is |b0+b1+b2| / |1+a1+a2|.
    const double w = 2.0 * 3.141592653589793 * hz / (double) sampleRate;
    const std::complex<double> z1 = std::polar (1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const auto num = (double) b0 + (double) b1 * z1 + (double) b2 * z2;
    const auto den = 1.0 + (double) a1 * z1 + (double) a2 * z2;
    return std::abs (num / den);
}

void Biquad::updateCoefficients() noexcept
{
    // Invalid settings (no sample rate, a frequency at or above Nyquist, an
    // unknown type) leave the filter passing the signal unchanged rather
    // than producing non-finite coefficients.
    if (!(sampleRate > 0.0f) || !(frequency > 0.0f) || !(frequency < sampleRate * 0.5f) || type < lowPass || type > highShelf)
    {
        // b0 = 1 with every other coefficient zero makes y equal x. The negated comparisons above
        // also send NaN settings here.
        b0 = 1.0f;
        b1 = b2 = a1 = a2 = 0.0f;
        return;
    }

    // A is the amplitude from gain / 40 dB: at +6 dB A is about 1.41, and at 0 dB it is exactly 1.
    const float A = (float) std::pow (10.0, (double) gain / 40.0);
    const float w0 = (float) (2.0 * 3.141592653589793 * (double) frequency / (double) sampleRate);
    const float sn = std::sin (w0);
    const float cs = std::cos (w0);
    // alpha comes from the bandwidth in octaves, and beta is the shelf term for slope 1. Each
    // stays finite because the Nyquist check keeps w0 between 0 and pi, so sn is above zero.
    const float alpha = sn * std::sinh ((float) 0.34657359027997264 * bandwidth * w0 / sn);
    const float beta = std::sqrt (A + A) * sn;

    float nb0 = 1.0f, nb1 = 0.0f, nb2 = 0.0f, na0 = 1.0f, na1 = 0.0f, na2 = 0.0f;

    switch (type)
    {
        case lowPass:
            nb0 = (1.0f - cs) * 0.5f;
            nb1 = 1.0f - cs;
            nb2 = (1.0f - cs) * 0.5f;
            na0 = 1.0f + alpha;
            na1 = -2.0f * cs;
            na2 = 1.0f - alpha;
            break;
        case highPass:
            nb0 = (1.0f + cs) * 0.5f;
            nb1 = -(1.0f + cs);
            nb2 = (1.0f + cs) * 0.5f;
            na0 = 1.0f + alpha;
            na1 = -2.0f * cs;
            na2 = 1.0f - alpha;
            break;
        case bandPass:
            nb0 = alpha;
            nb1 = 0.0f;
            nb2 = -alpha;
            na0 = 1.0f + alpha;
            na1 = -2.0f * cs;
            na2 = 1.0f - alpha;
            break;
        case notch:
            nb0 = 1.0f;
            nb1 = -2.0f * cs;
            nb2 = 1.0f;
            na0 = 1.0f + alpha;
            na1 = -2.0f * cs;
            na2 = 1.0f - alpha;
            break;
        case peaking:
            nb0 = 1.0f + alpha * A;
            nb1 = -2.0f * cs;
            nb2 = 1.0f - alpha * A;
            na0 = 1.0f + alpha / A;
            na1 = -2.0f * cs;
            na2 = 1.0f - alpha / A;
            break;
        case lowShelf:
            nb0 = A * ((A + 1.0f) - (A - 1.0f) * cs + beta);
            nb1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * cs);
            nb2 = A * ((A + 1.0f) - (A - 1.0f) * cs - beta);
            na0 = (A + 1.0f) + (A - 1.0f) * cs + beta;
            na1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * cs);
            na2 = (A + 1.0f) + (A - 1.0f) * cs - beta;
            break;
        case highShelf:
        default:
            nb0 = A * ((A + 1.0f) + (A - 1.0f) * cs + beta);
            nb1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * cs);
            nb2 = A * ((A + 1.0f) + (A - 1.0f) * cs - beta);
            na0 = (A + 1.0f) - (A - 1.0f) * cs + beta;
            na1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * cs);
            na2 = (A + 1.0f) - (A - 1.0f) * cs - beta;
            break;
    }

    // Dividing by na0 makes the leading feedback coefficient 1, which processSample and
    // processBlock take for granted.
    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
}
