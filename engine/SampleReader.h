#pragma once

#include "engine/ClipVoice.h"
#include "engine/SampleData.h"

#include <memory>

/**
    The sample a track plays, with its loop region (seconds of the sample),
    pitch and direction, and the reading of a ClipVoice from it with linear
    interpolation and the voice's equal-power fade.

    Thread contract: a value that never changes once built. The message thread
    builds a new one for every change (with...()) and hands it to the audio
    thread inside the track's published clip (AudioHandOver); read() and
    positionForClipTime() are const and take no lock, so any thread may read a
    reader it holds. A reader shares its sample through a shared pointer:
    readers are built, copied and destroyed off the audio thread only.
*/
class SampleReader
{
public:
    /** No sample: reads nothing. */
    SampleReader();

    /** The whole of sample as the loop, forwards, at pitch 1. */
    explicit SampleReader (std::shared_ptr<const SampleData> sample);

    SampleReader withPitch (float newPitch) const;
    SampleReader withLoopRegion (float startSeconds, float endSeconds) const;
    SampleReader withReversed (bool shouldBeReversed) const;

    float getPitch() const noexcept { return pitch; }
    bool isReversed() const noexcept { return reversed; }
    bool isMono() const noexcept { return mono; }
    int getNumFrames() const noexcept { return frames; }
    double getSampleRate() const noexcept { return sampleRate; }
    float getPlaybackDuration() const noexcept;
    float getLengthInSeconds() const noexcept;

    /** The sample in use (null for none). */
    const std::shared_ptr<const SampleData>& getSample() const noexcept { return sample; }

    // Loop region in frames.
    int getLoopStartSample() const noexcept { return loopStartFrame; }
    int getLoopEndSample() const noexcept { return loopEndFrame; }
    double wrapIntoLoop (double position) const noexcept;
    static double wrapIntoRange (double position, int loopStartFrame, int loopEndFrame) noexcept;

    /** The read position for a clip time in seconds. */
    void positionForClipTime (float seconds, double& position) const noexcept;

    /** Renders out's samples from the voice and advances it. */
    void read (juce::AudioBuffer<float>& out, ClipVoice& voice, double speed, double hostSampleRate) const noexcept;

private:
    void updateLoopFrames() noexcept;

    std::shared_ptr<const SampleData> sample;
    double sampleRate = 44100.0;
    int frames = 0;
    bool mono = true;
    int crossfadeLength = 220;
    float pitch = 1.0f;
    bool reversed = false;
    float loopStart = 0.0f;
    float loopEnd = 0.0f;
    int loopStartFrame = 0;
    int loopEndFrame = 0;
};
