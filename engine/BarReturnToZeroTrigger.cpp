/*
 * Counts bar lines in the host timeline and reports the sample offset where every bars-th line
 * falls inside the current block. process runs once per block: it takes any bar count set from
 * another thread, finds the first bar line at or after the block start, and decrements the counter
 * when that line lands inside the block. It fires when the counter reaches zero. restartCount and
 * the resync flag realign the count to the nearest bar line after a jump.
 */
#include "BarReturnToZeroTrigger.h"

#include <cmath>

void BarReturnToZeroTrigger::setSampleRate (double newSampleRate) noexcept
{
    if (newSampleRate > 0.0)
        sampleRate = newSampleRate;
}

void BarReturnToZeroTrigger::setBars (int numBars) noexcept
{
    pendingBars.store (numBars > 0 ? numBars : 1);
}

void BarReturnToZeroTrigger::restartCount() noexcept
{
    applyPendingBars();
    counter = bars;
    resync = true;
    lineCounted = false;
}

void BarReturnToZeroTrigger::applyPendingBars() noexcept
{
    // exchange(0) consumes a new count once. Setting counter along with bars makes the new period
    // start from full.
    const int newBars = pendingBars.exchange (0);

    if (newBars > 0)
        bars = counter = newBars;
}

int BarReturnToZeroTrigger::process (const juce::AudioPlayHead::PositionInfo& position, int numSamples) noexcept
{
    applyPendingBars();

    const auto ppqPosition = position.getPpqPosition();
    const auto timeSignature = position.getTimeSignature();
    const auto bpm = position.getBpm();

    if (!ppqPosition.hasValue() || !timeSignature.hasValue() || !bpm.hasValue() || !position.getIsPlaying() || !enabled.load())
        return -1;

    const double ppq = *ppqPosition;
    const double quartersPerSample = *bpm / (sampleRate * 60.0);
    const double barLength = timeSignature->denominator != 0
                                 ? timeSignature->numerator * 4.0 / timeSignature->denominator
                                 : 0.0;

    // A timeline without bars or without time gives nothing to count.
    if (!(barLength > 0.0) || !(quartersPerSample > 0.0) || !std::isfinite (ppq))
        return -1;

    // Whole bars are skipped with floor, and the loop then steps past any remainder. With a last
    // bar start of 8, ppq 13.5 and 4/4 (bar length 4), floor gives 12 and the loop moves it to 16.
    double barStart = position.getPpqPositionOfLastBarStart().orFallback (0.0);

    // The first bar line at or after the position.
    if (ppq > barStart)
        barStart += std::floor ((ppq - barStart) / barLength) * barLength;

    while (ppq > barStart)
        barStart += barLength;

    const double end = ppq + numSamples * quartersPerSample;

    if (resync)
    {
        // The count starts from the nearer bar line. Nearer the coming line, counter is bars;
        // nearer the last one, it is bars + 1, so the count runs one line longer.
        if (!fired)
            counter = (barStart - ppq > ppq - (barStart - barLength)) ? bars : bars + 1;

        resync = false;
    }

    if (end >= barStart)
    {
        // A line that falls exactly on the boundary between two blocks shows
        // up in both; it counts once.
        const bool alreadyCounted = lineCounted && std::abs (barStart - countedLine) < quartersPerSample * 0.5;
        lineCounted = true;
        countedLine = barStart;

        if (fired || alreadyCounted)
            return -1;

        // fired stops a line that spans consecutive blocks from triggering twice; it clears in the
        // first block that reaches no line.
        if (--counter > 0)
            return -1;

        const auto offset = (int) ((barStart - ppq) / quartersPerSample);
        fired = true;
        counter = bars;

        if (offset < 0)
            return 0;

        // The offset is clamped into the block: a negative offset gives 0, anything else at most
        // numSamples - 1.
        return offset < numSamples - 1 ? offset : juce::jmax (0, numSamples - 1);
    }

    fired = false;
    lineCounted = false;
    return -1;
}
