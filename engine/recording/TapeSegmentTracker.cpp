/*
 * Folds each audio block into min/max points of 512 mono frames for a waveform preview, and shares
 * them with reader threads without a lock. addBlock() and breakSegment() fill a preallocated array
 * and advance numPoints with a release store. publish() copies the partly filled open point into
 * atomics, bracketed by an odd/even sequence counter. getSegments() copies the closed points and,
 * when the sequence stayed stable, the open point as well.
 */
#include "engine/recording/TapeSegmentTracker.h"

#include <thread>

void TapeSegmentTracker::reserve (int maximumPoints)
{
    // All storage is allocated here and the count is reset; closePoint() drops any point beyond
    // this size.
    points.assign ((size_t) juce::jmax (0, maximumPoints), TapeSegment{});
    numPoints.store (0);
    publish();
}

void TapeSegmentTracker::addBlock (const juce::AudioBuffer<float>& block, float x, bool reversed) noexcept
{
    const auto frames = block.getNumSamples();
    const auto channels = block.getNumChannels();

    if (frames <= 0 || channels <= 0)
        return;

    // A new stretch starts when the tape moved against its direction or turned round; example:
    // running forwards, a block at 3.0 s after one at 5.0 s closes the open point and advances
    // segment.
    if (active && ((reversed ? x > lastPosition : x < lastPosition) || reversed != lastReversed))
    {
        closePoint();
        ++segment;
    }

    active = true;
    lastPosition = x;
    lastReversed = reversed;

    const auto* left = block.getReadPointer (0);
    const auto* right = channels >= 2 ? block.getReadPointer (1) : nullptr;

    for (int k = 0; k < frames; ++k)
    {
        // Stereo is averaged to mono, and channels past the second are ignored.
        const auto v = right != nullptr ? (left[k] + right[k]) * 0.5f : left[k];

        if (count == 0)
        {
            minimum = maximum = v;
        }
        else
        {
            minimum = juce::jmin (minimum, v);
            maximum = juce::jmax (maximum, v);
        }

        // Every frame of a block gets the block's position, so a point's mean position weighs each
        // block by its frame count.
        positionSum += x;
        anyReversed = anyReversed || reversed;

        if (++count >= framesPerPoint)
            closePoint();
    }

    publish();
}

void TapeSegmentTracker::closePoint() noexcept
{
    if (count > 0)
    {
        const auto n = numPoints.load (std::memory_order_relaxed);

        if (n < static_cast<int> (points.size()))
        {
            points[(size_t) n] = {minimum, maximum, static_cast<float> (positionSum / count), anyReversed, segment};
            // The release store follows writing the point, so a reader that acquires numPoints
            // sees the point complete.
            numPoints.store (n + 1, std::memory_order_release);
        }
    }

    // Reset even when the array is full, so a dropped point does not spill into the next one.
    count = 0;
    minimum = maximum = 0.0f;
    positionSum = 0.0;
    anyReversed = false;
}

void TapeSegmentTracker::breakSegment() noexcept
{
    closePoint();
    ++segment;
    active = false;
    publish();
}

void TapeSegmentTracker::publish() noexcept
{
    const auto s = sequence.load (std::memory_order_relaxed);
    // The counter is odd while the fields below change; a reader that sees an odd value or a
    // changed one tries again.
    sequence.store (s + 1);
    publishedClosed.store (numPoints.load (std::memory_order_relaxed));
    publishedOpen.store (count > 0);
    publishedMinimum.store (minimum);
    publishedMaximum.store (maximum);
    publishedPosition.store (count > 0 ? static_cast<float> (positionSum / count) : 0.0f);
    publishedReversed.store (anyReversed);
    publishedSegment.store (segment);
    sequence.store (s + 2);
}

std::vector<TapeSegment> TapeSegmentTracker::getSegments() const
{
    int closed = 0;
    bool hasOpen = false;
    TapeSegment open;

    for (int attempt = 0;; ++attempt)
    {
        const auto before = sequence.load();

        if ((before & 1u) == 0)
        {
            closed = publishedClosed.load();
            hasOpen = publishedOpen.load();
            open = {publishedMinimum.load(), publishedMaximum.load(), publishedPosition.load(), publishedReversed.load(),
                    publishedSegment.load()};

            if (sequence.load() == before)
                break;
        }

        // After 64 unstable tries the reader stops retrying rather than spinning on a busy writer.
        if (attempt >= 64)
        {
            // The writer kept changing it: the closed points alone this time.
            closed = numPoints.load (std::memory_order_acquire);
            hasOpen = false;
            break;
        }

        std::this_thread::yield();
    }

    // Every point below the published count is complete (numPoints only grows).
    closed = juce::jmin (closed, numPoints.load (std::memory_order_acquire));

    std::vector<TapeSegment> result;
    result.reserve ((size_t) closed + 1);
    result.assign (points.begin(), points.begin() + closed);

    if (hasOpen)
        result.push_back (open);

    return result;
}
