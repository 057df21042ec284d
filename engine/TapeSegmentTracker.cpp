/*
 * Reduces incoming audio to a waveform preview of mono min/max points, one per framesPerPoint
 * frames, each with the mean tape position and a stretch number. Each closed point is written into
 * fixed storage before numPoints is raised with a release store, so readers that acquire the count
 * can copy that many points without the lock. The point still filling is built on demand by
 * openPoint from the running count, min/max and per-frame positions. addBlock starts a new stretch
 * when the position moves against the direction or the direction flips, and breakSegment does so
 * on request; mark and getPointsUpTo split a read into a short step under the session lock and a
 * copy outside it.
 */
#include "engine/TapeSegmentTracker.h"

void TapeSegmentTracker::reserve (int maximumPoints)
{
    // Reallocates and zeroes the storage, so it has to run before the audio thread can reach the
    // tracker; a negative count keeps no points.
    points.assign ((size_t) juce::jmax (0, maximumPoints), TapeSegment{});
    numPoints.store (0);
}

void TapeSegmentTracker::addBlock (const juce::AudioBuffer<float>& block, float x, bool reversed) noexcept
{
    const auto frames = block.getNumSamples();
    const auto channels = block.getNumChannels();

    if (frames <= 0 || channels <= 0)
        return;

    // A forward tape whose position fell (e.g. 3.9 s then 0.1 s) or a backward one whose position
    // rose counts as a jump or wrap; the open point is closed first so it never mixes two
    // stretches.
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
        // Stereo input is averaged to mono; channels past the second are ignored.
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

        // Every frame of a block gets the block's position, so a point spanning two blocks takes a
        // position between them.
        positions[(size_t) count] = x;
        directions[(size_t) count] = reversed;

        if (++count >= framesPerPoint)
            closePoint();
    }
}

bool TapeSegmentTracker::openPoint (TapeSegment& point) const noexcept
{
    if (count <= 0)
        return false;

    double sum = 0.0;
    bool anyReversed = false;

    for (int k = 0; k < count; ++k)
    {
        sum += positions[(size_t) k];
        anyReversed = anyReversed || directions[(size_t) k];
    }

    point = {minimum, maximum, static_cast<float> (sum / count), anyReversed, segment};
    return true;
}

void TapeSegmentTracker::closePoint() noexcept
{
    TapeSegment point;

    if (openPoint (point))
    {
        const auto n = numPoints.load (std::memory_order_relaxed);

        // Once the storage is full, points are dropped, but the running point is still reset
        // below.
        if (n < static_cast<int> (points.size()))
        {
            points[(size_t) n] = point;
            // The release store pairs with the readers' acquire loads, so a reader that sees the
            // new count also sees the point.
            numPoints.store (n + 1, std::memory_order_release);
        }
    }

    count = 0;
    minimum = maximum = 0.0f;
}

void TapeSegmentTracker::breakSegment() noexcept
{
    closePoint();
    ++segment;
    active = false;
}

std::vector<TapeSegment> TapeSegmentTracker::getClosedPoints() const
{
    const auto n = numPoints.load (std::memory_order_acquire);
    std::vector<TapeSegment> result;
    // Leaves room so appendNewerPoints can usually add a few points without reallocating.
    result.reserve ((size_t) n + 8);
    result.assign (points.begin(), points.begin() + n);
    return result;
}

void TapeSegmentTracker::appendNewerPoints (std::vector<TapeSegment>& result) const
{
    const auto n = numPoints.load (std::memory_order_acquire);

    // Starts at result.size(), so result must already hold exactly the first points in order, as
    // getClosedPoints fills it.
    for (auto k = (int) result.size(); k < n; ++k)
        result.push_back (points[(size_t) k]);

    TapeSegment open;

    if (openPoint (open))
        result.push_back (open);
}

std::vector<TapeSegment> TapeSegmentTracker::getSegments() const
{
    auto result = getClosedPoints();
    appendNewerPoints (result);
    return result;
}

TapeSegmentTracker::Mark TapeSegmentTracker::mark() const noexcept
{
    Mark m;
    m.closedPoints = numPoints.load (std::memory_order_acquire);
    m.hasOpenPoint = openPoint (m.openPoint);
    return m;
}

std::vector<TapeSegment> TapeSegmentTracker::getPointsUpTo (const Mark& m) const
{
    std::vector<TapeSegment> result;
    result.reserve ((size_t) m.closedPoints + 1);
    result.assign (points.begin(), points.begin() + m.closedPoints);

    if (m.hasOpenPoint)
        result.push_back (m.openPoint);

    return result;
}
