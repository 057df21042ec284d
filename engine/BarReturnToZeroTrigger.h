#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// Finds, in the host's timeline, the sample at which every N-th bar starts so
// that the tape can return to zero there ("Return To Zero On Bar").
//
// Thread contract: process(), restartCount() and setSampleRate() run on the
// audio thread. setEnabled() and setBars() may run on any thread; they only
// store atomics that process() picks up. No allocation, no locks.
class BarReturnToZeroTrigger
{
public:
    BarReturnToZeroTrigger() noexcept = default;

    void setSampleRate (double newSampleRate) noexcept;
    void setEnabled (bool shouldBeEnabled) noexcept { enabled.store (shouldBeEnabled); }

    // Bars between returns; the count restarts with the next host block.
    void setBars (int numBars) noexcept;

    // After a tape jump: the count starts again from the nearest bar line.
    void restartCount() noexcept;

    // Once per host block, with the host's position and the block's sample
    // count: the sample offset in this block at which to return to zero, or -1.
    int process (const juce::AudioPlayHead::PositionInfo& position, int numSamples) noexcept;

    bool isEnabled() const noexcept { return enabled.load(); }
    int getBars() const noexcept { return bars; }
    int getCounter() const noexcept { return counter; }

private:
    void applyPendingBars() noexcept;

    double sampleRate = 44100.0;
    std::atomic<bool> enabled{false};
    std::atomic<int> pendingBars{0}; // 0: nothing new
    int bars = 1;
    int counter = 1;
    bool resync = false;
    bool fired = false;
    bool lineCounted = false; // a bar line was counted in the previous block
    double countedLine = 0.0;
};
