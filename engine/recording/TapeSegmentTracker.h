#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <vector>

/** One point of a recording's waveform preview: 512 input frames. */
struct TapeSegment
{
    float minimum = 0.0f;  // smallest mono input value of the point's frames
    float maximum = 0.0f;  // largest
    float position = 0.0f; // mean tape position in seconds
    bool reversed = false; // any frame recorded with the tape running backwards
    int segment = 0;       // number of the continuous stretch (from 0)
};

/**
    Builds the waveform preview of one recording pass: a point per 512 input
    frames, with a new stretch number whenever the tape jumped, turned round or
    wrapped at the loop end.

    Storage is fixed when the pass is prepared (reserve()): the audio thread
    never allocates here. Points beyond the reserved count are not kept.

    Thread contract: addBlock() and breakSegment() on the audio thread (one
    writer). getSegments() on any other thread, without a lock: closed points
    never change once counted, and the open point is published after every
    block through a sequence counter that a reader checks before and after
    copying it (it tries again when the writer was in the middle). The writer
    never waits for a reader. reserve() before the audio thread can see the
    tracker.
*/
class TapeSegmentTracker
{
public:
    static constexpr int framesPerPoint = 512;

    void reserve (int maximumPoints);

    void addBlock (const juce::AudioBuffer<float>& block, float position, bool reversed) noexcept;
    void breakSegment() noexcept;

    /** The closed points followed by the open one, as last published. */
    std::vector<TapeSegment> getSegments() const;

private:
    void closePoint() noexcept;
    void publish() noexcept;

    // The writer's own state.
    int count = 0;
    float minimum = 0.0f, maximum = 0.0f;
    double positionSum = 0.0;
    bool anyReversed = false;
    int segment = 0;
    bool active = false;
    float lastPosition = 0.0f;
    bool lastReversed = false;
    std::vector<TapeSegment> points; // sized by reserve(); numPoints of them are valid
    std::atomic<int> numPoints{0};

    // The open point as published for readers (odd sequence: being changed).
    std::atomic<unsigned int> sequence{0};
    std::atomic<int> publishedClosed{0};
    std::atomic<bool> publishedOpen{false};
    std::atomic<float> publishedMinimum{0.0f}, publishedMaximum{0.0f}, publishedPosition{0.0f};
    std::atomic<bool> publishedReversed{false};
    std::atomic<int> publishedSegment{0};
};
