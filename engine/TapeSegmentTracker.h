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

    Thread contract: addBlock(), breakSegment() and closePoint() on the audio
    thread, under the owning session's lock. The readers run on any thread:
    getClosedPoints() and getPointsUpTo() without the lock, the others under it.
    reserve() before the audio thread can see the tracker.
*/
class TapeSegmentTracker
{
public:
    static constexpr int framesPerPoint = 512;

    void reserve (int maximumPoints);

    void addBlock (const juce::AudioBuffer<float>& block, float position, bool reversed) noexcept;
    void breakSegment() noexcept;
    void closePoint() noexcept;

    /** The closed points followed by the open one (caller holds the session lock). */
    std::vector<TapeSegment> getSegments() const;

    /** The closed points published so far; needs no lock (closed points never change). */
    std::vector<TapeSegment> getClosedPoints() const;

    /** Appends the points closed after result was filled, then the open one (caller holds the session lock). */
    void appendNewerPoints (std::vector<TapeSegment>& result) const;

    /** What a reader takes under the session lock: how many points are closed,
        and the open one. Copies nothing that could allocate. */
    struct Mark
    {
        int closedPoints = 0;
        bool hasOpenPoint = false;
        TapeSegment openPoint;
    };

    Mark mark() const noexcept;

    /** The first mark.closedPoints points, then its open one; no lock needed
        (closed points never change). */
    std::vector<TapeSegment> getPointsUpTo (const Mark& mark) const;

private:
    bool openPoint (TapeSegment& point) const noexcept;

    int count = 0;
    float minimum = 0.0f, maximum = 0.0f;
    int segment = 0;
    bool active = false;
    float lastPosition = 0.0f;
    bool lastReversed = false;
    std::array<float, framesPerPoint> positions{};
    std::array<bool, framesPerPoint> directions{};
    std::vector<TapeSegment> points; // sized by reserve(); numPoints of them are valid
    std::atomic<int> numPoints{0};
};
