#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace testing_support
{
    /** A host's play head at 120 bpm whose playing flag a test (or its host
        thread) moves; the processor reads it on the audio thread. */
    struct HostPlayHead : public juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (playing.load());
            info.setBpm (120.0);
            info.setTimeInSeconds (0.0);
            return info;
        }

        std::atomic<bool> playing{false};
    };
} // namespace testing_support
