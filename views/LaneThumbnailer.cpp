/*
 * Builds a track's waveform overview on one worker thread at a time. refresh claims busy, bumps
 * the generation, copies the published sample into a Job and starts the worker, which mixes the
 * sample slice by slice into an AudioThumbnail and posts the result through callAsync behind a
 * weak reference. install keeps the result only if its generation is still the newest. A refresh
 * during a build sets pending and asks the worker to exit; install or endWithoutResult then starts
 * a 100 ms timer that refreshes once more. joinWorker waits on the WorkerState's condition before
 * joining, or detaches a worker that overruns.
 */
#include "LaneThumbnailer.h"

#include "common/ModulePin.h"
#include "engine/TapeTrack.h"

#include <system_error>

// Counts workers over all lanes: raised before a thread is created, lowered by the worker after it
// posts its result.
std::atomic<int> LaneThumbnailer::runningWorkers{0};

namespace
{
    /** A built overview with the resources it refers to, which it keeps alive. */
    struct LaneOverviewHolder
    {
        explicit LaneOverviewHolder (std::shared_ptr<LaneThumbnailer::Resources> shared)
            : resources (std::move (shared))
            , thumbnail (LaneThumbnailer::samplesPerThumbnailSample, resources->formatManager, resources->cache)
        {
        }

        std::shared_ptr<LaneThumbnailer::Resources> resources; // first in, last out
        juce::AudioThumbnail thumbnail;
    };

    /** Frames [start, start + count) of the overview's source into channel 0 of
        slice: the mean of the sample's channels, in reverse when the clip plays
        the sample reversed. */
    void mixLaneOverviewSlice (const juce::AudioBuffer<float>& source, bool reversed, int start, int count,
                               juce::AudioBuffer<float>& slice)
    {
        const auto channels = source.getNumChannels();
        const auto length = source.getNumSamples();
        // A gain of 1/channels makes the sum of all channels their mean.
        const auto gain = 1.0f / (float) channels;
        auto* out = slice.getWritePointer (0);
        juce::FloatVectorOperations::clear (out, count);

        for (int c = 0; c < channels; ++c)
        {
            const auto* in = source.getReadPointer (c);

            if (!reversed)
            {
                juce::FloatVectorOperations::addWithMultiply (out, in + start, gain, count);
                continue;
            }

            // Output frame i is source frame length - 1 - (start + i).
            const auto* last = in + (length - 1 - start);

            // Example: length 10, start 0 and count 4 read source frames 9, 8, 7, 6.
            for (int i = 0; i < count; ++i)
                out[i] += last[-i] * gain;
        }
    }

    std::mutex& laneSliceHookLock()
    {
        // Function-local statics, built on first use; the mutex guards the hook because
        // setSliceHook may be called from any thread.
        static std::mutex lock;
        return lock;
    }

    LaneThumbnailer::SliceHook& laneSliceHook()
    {
        static LaneThumbnailer::SliceHook hook;
        return hook;
    }
} // namespace

LaneThumbnailer::LaneThumbnailer (TapeTrack& t, std::shared_ptr<Resources> sharedResources, std::function<void (Event)> eventHandler)
    : track (t)
    , resources (std::move (sharedResources))
    , onEvent (std::move (eventHandler))
{
    jassert (resources != nullptr);
}

LaneThumbnailer::~LaneThumbnailer()
{
    // The timer stops first so no retry starts; the exit request makes a build stop before its
    // next slice, and a result posted later finds the weak reference empty.
    stopTimer();

    if (workerState != nullptr)
        workerState->exitRequested.store (true);

    joinWorker (joinTimeoutMs);
}

void LaneThumbnailer::setSliceHook (SliceHook hook)
{
    const std::lock_guard<std::mutex> lock (laneSliceHookLock());
    laneSliceHook() = std::move (hook);
}

LaneThumbnailer::SliceHook LaneThumbnailer::getSliceHook()
{
    const std::lock_guard<std::mutex> lock (laneSliceHookLock());
    return laneSliceHook();
}

std::shared_ptr<juce::AudioThumbnail> LaneThumbnailer::getThumbnail() const
{
    // The shared_ptr is copied under the lock, so the caller keeps the overview alive even if
    // install replaces it.
    const juce::ScopedLock sl (thumbnailLock);
    return thumbnail;
}

void LaneThumbnailer::refresh()
{
    bool expected = false;

    // Only the caller that turns busy from false to true starts a build.
    if (!busy.compare_exchange_strong (expected, true))
    {
        // The newest request wins: the running build stops at its next slice
        // and one rebuild follows.
        pending.store (true);

        if (workerState != nullptr)
            workerState->exitRequested.store (true);

        return;
    }

    // The generation is fixed before the worker starts so install can tell whether its result is
    // still the newest.
    const auto buildGeneration = ++generation;
    pending.store (false);
    notify (Event::busyChanged);
    startWorker (buildGeneration);
}

void LaneThumbnailer::startWorker (juce::int64 buildGeneration)
{
    // The previous worker has posted its result and is leaving.
    joinWorker (joinTimeoutMs);

    // The clip as the message thread published it last: the worker shares its
    // sample and never reads the track.
    const auto& reader = track.getSampleReader();
    Job job;
    job.sample = reader.getSample();
    job.sampleRate = reader.getSampleRate();
    job.reversed = reader.isReversed();
    job.resources = resources;
    job.sliceHook = getSliceHook();
    job.generation = buildGeneration;
    buildSource = job.sample;

    // A fresh state for each worker, shared so a detached worker keeps it alive.
    auto state = std::make_shared<WorkerState>();
    ++runningWorkers;

    try
    {
        worker = std::thread (runWorker, std::move (job), state, juce::WeakReference<LaneThumbnailer> (this));
        workerState = std::move (state);
    }
    catch (const std::system_error&)
    {
        // When the thread cannot be created, the count is undone and the request ends as a build
        // without a result, which starts a retry if one is pending.
        --runningWorkers;
        endWithoutResult();
    }
}

void LaneThumbnailer::joinWorker (int timeoutMs)
{
    if (!worker.joinable())
        return;

    // With no state to wait on, the worker is taken as finished.
    bool finished = true;

    if (workerState != nullptr)
    {
        std::unique_lock<std::mutex> lock (workerState->mutex);
        // wait_for with a predicate returns false only when the timeout passes with finished still
        // false.
        finished = workerState->finishedCondition.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                                            [this]
                                                            { return workerState->finished; });
    }

    // A worker that outlives the bound is left to finish on its own: it holds
    // only what it owns (its job, its state, a weak reference to this).
    if (finished)
        worker.join();
    else
    {
        worker.detach();
        ModulePin::holdForLeftThread(); // it runs our code still: the library stays mapped
    }

    workerState.reset();
}

std::shared_ptr<juce::AudioThumbnail> LaneThumbnailer::build (const Job& job, const WorkerState& state)
{
    // An empty sample, a zero-length or channel-less buffer, or a non-positive rate yields no
    // result, and the request ends as endWithoutResult.
    if (job.sample == nullptr || job.resources == nullptr)
        return {};

    const auto& source = job.sample->buffer;
    const auto length = source.getNumSamples();

    if (length <= 0 || source.getNumChannels() <= 0 || job.sampleRate <= 0.0)
        return {};

    auto overview = std::make_shared<LaneOverviewHolder> (job.resources);
    overview->thumbnail.reset (1, job.sampleRate, length);
    juce::AudioBuffer<float> slice (1, juce::jmin (sliceLength, length));

    // Example: length 500000 gives slices at 0, 204800 and 409600 of 204800, 204800 and 90800
    // frames.
    for (int start = 0; start < length; start += sliceLength)
    {
        if (job.sliceHook)
            job.sliceHook();

        // The exit check after the hook lets a held build stop before its next slice and return
        // nothing.
        if (state.exitRequested.load())
            return {};

        const auto count = juce::jmin (sliceLength, length - start);
        mixLaneOverviewSlice (source, job.reversed, start, count, slice);
        overview->thumbnail.addBlock (start, slice, 0, count);
    }

    // The returned pointer points at the thumbnail but owns the whole holder, so the resources
    // outlive the overview.
    return {overview, &overview->thumbnail};
}

void LaneThumbnailer::runWorker (Job job, std::shared_ptr<WorkerState> state, juce::WeakReference<LaneThumbnailer> owner)
{
    // A build already asked to exit is skipped and posts an empty result.
    auto result = state->exitRequested.load() ? nullptr : build (job, *state);

    // The result is posted before finished is set, so the join never waits on a result still to be
    // posted; if the owner is gone, the result is freed with the lambda.
    juce::MessageManager::callAsync ([owner, buildGeneration = job.generation, result]() mutable
                                     {
                                         if (auto* self = owner.get())
                                         {
                                             if (result != nullptr)
                                                 self->install (buildGeneration, std::move (result));
                                             else
                                                 self->endWithoutResult();
                                         } });

    --runningWorkers;
    const std::lock_guard<std::mutex> lock (state->mutex);
    state->finished = true;
    state->finishedCondition.notify_all();
}

void LaneThumbnailer::install (juce::int64 buildGeneration, std::shared_ptr<juce::AudioThumbnail> result)
{
    // busy is cleared and the pending flag taken even when the result is dropped as stale.
    const bool wasPending = pending.exchange (false);
    busy.store (false);

    if (generation.load() == buildGeneration)
    {
        {
            const juce::ScopedLock sl (thumbnailLock);
            thumbnail = std::move (result);
        }

        notify (Event::installed);
    }

    notify (Event::busyChanged);

    // A pending request becomes one rebuild 100 ms later, not at once.
    if (wasPending)
        startTimer (100);
}

void LaneThumbnailer::endWithoutResult()
{
    busy.store (false);

    if (pending.exchange (false))
        startTimer (100);
    else
        notify (Event::endedWithout);

    notify (Event::busyChanged);
}

void LaneThumbnailer::timerCallback()
{
    // The timer fires once per retry: it stops itself and then refreshes.
    stopTimer();
    refresh();
}

void LaneThumbnailer::notify (Event event)
{
    if (onEvent)
        onEvent (event);
}
