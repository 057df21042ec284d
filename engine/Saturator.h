#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/** Soft drive stage: every processed sample x becomes atan ((12 d + 0.8) x).

    The drive d (0 to 1) glides to a new setting over 0.1 s, one step per
    sample. There is no make-up gain: the small-signal gain is 12 d + 0.8
    (0.8 at drive 0, 3.8 at drive 0.25). The tape tracks use three of these
    and the processor one on each of the delay and reverb returns.

    Thread contract: construct and `prepare` on the message thread before
    processing starts. `setDrive` may be called from any thread (host
    automation, message thread, audio thread); the new target is picked up at
    the start of the next `process` call. `process`, `reset` and
    `getLastDrive` belong to the audio thread once processing runs. Nothing
    allocates.
*/
class Saturator
{
public:
    /** Which channels of a buffer `process` drives. */
    enum class Channels
    {
        stereo,   ///< channels 0 and 1 (those the buffer has)
        firstOnly ///< channel 0 only (a mono source)
    };

    /** How a new drive setting is reached. */
    enum class Ramp
    {
        smooth, ///< glide over the 0.1 s ramp
        jump    ///< take effect at once (before processing starts)
    };

    Saturator() = default;

    /** Sets the 0.1 s ramp length for this sample rate; the drive jumps to its target. */
    void prepare (double sampleRate, int maximumBlockSize = 32);

    /** Ends a running glide: the drive stands at its target. */
    void reset() noexcept;

    /** New drive, 0 to 1 (other values are clamped, a NaN counts as 0). */
    void setDrive (float newDrive, Ramp ramp = Ramp::smooth) noexcept;

    float getTargetDrive() const noexcept { return targetDrive.load (std::memory_order_relaxed); }

    /** The drive used for the last sample of the last processed block. */
    float getLastDrive() const noexcept { return lastDrive; }

    /** Drives `numSamples` samples in place; `right` may be null for one channel. */
    void process (float* left, float* right, int numSamples) noexcept;

    /** Drives the first `block.getNumSamples()` samples of channel 0, and of
        channel 1 when `channels` is stereo and the buffer has it. */
    void process (juce::AudioBuffer<float>& block, Channels channels) noexcept;

private:
    void applyPendingTarget() noexcept;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> drive{0.25f};
    std::atomic<float> targetDrive{0.25f};
    std::atomic<bool> jumpPending{false};
    float lastDrive = 0.0f;
};
