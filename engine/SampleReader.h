#pragma once

#include "engine/ClipVoice.h"
#include "engine/SampleData.h"

#include <atomic>
#include <memory>

/**
    The sample a track plays, with its loop region (seconds of the sample),
    pitch and direction, and the reading of a ClipVoice from it with linear
    interpolation and the voice's equal-power fade.

    Thread contract: every field is guarded by the sample lock. read() and
    positionForClipTime() take it themselves (audio thread, short sections);
    the setters take it (message thread). Samples are exchanged by swapping
    shared pointers under the lock: the reader never copies, allocates or
    frees sample audio. Functions marked "caller holds the lock" expect it.
*/
class SampleReader
{
public:
    SampleReader();

    juce::CriticalSection& getLock() noexcept { return lock; }

    /**
        Installs a new sample (audio thread). The previous one is handed back in
        incoming, so that the caller can have it freed off the audio thread.
        The loop becomes the whole sample, reversed false; the pitch stays.
    */
    void swapSample (std::shared_ptr<SampleData>& incoming) noexcept;

    void setPitch (float newPitch) noexcept;
    void setLoopRegion (float startSeconds, float endSeconds) noexcept;
    void setReversed (bool shouldBeReversed) noexcept;

    float getPitch() const noexcept { return pitch.load (std::memory_order_relaxed); }
    bool isMono() const noexcept;
    int getNumFrames() const noexcept;
    double getSampleRate() const noexcept;
    float getPlaybackDuration() const noexcept;
    float getLengthInSeconds() const noexcept;

    /** A reference to the sample in use, for copying it off the audio thread. */
    std::shared_ptr<const SampleData> getSample() const;

    // Loop region in frames (caller holds the lock).
    int getLoopStartSample() const noexcept;
    int getLoopEndSample() const noexcept;
    double wrapIntoLoop (double position) const noexcept;
    static double wrapIntoRange (double position, int loopStartFrame, int loopEndFrame) noexcept;

    /** The read position for a clip time in seconds (takes the lock). */
    void positionForClipTime (float seconds, double& position) const noexcept;

    /** Renders out's samples from the voice and advances it (takes the lock). */
    void read (juce::AudioBuffer<float>& out, ClipVoice& voice, double speed, double hostSampleRate) const noexcept;

private:
    int getNumFramesLocked() const noexcept;
    void updatePlaybackDuration() noexcept;

    juce::CriticalSection lock;
    std::shared_ptr<SampleData> sample;
    double sampleRate = 44100.0;
    bool reversed = false;
    int crossfadeLength = 220;
    float playbackDuration = 0.0f;
    float loopStart = 0.0f;
    float loopEnd = 0.0f;
    bool mono = true;
    std::atomic<float> pitch{1.0f};
};
