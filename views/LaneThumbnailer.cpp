#include "LaneThumbnailer.h"

#include "engine/TapeTrack.h"

#include <system_error>

std::atomic<int> LaneThumbnailer::runningWorkers{0};

LaneThumbnailer::LaneThumbnailer (TapeTrack& t, juce::AudioFormatManager& formats, juce::AudioThumbnailCache& thumbnailCache,
                                  std::function<void (Event)> eventHandler)
    : track (t)
    , formatManager (formats)
    , cache (thumbnailCache)
    , onEvent (std::move (eventHandler))
{
}

LaneThumbnailer::~LaneThumbnailer()
{
    stopTimer();

    if (workerState != nullptr)
        workerState->exitRequested.store (true);

    joinWorker (joinTimeoutMs);
}

std::shared_ptr<juce::AudioThumbnail> LaneThumbnailer::getThumbnail() const
{
    const juce::ScopedLock sl (thumbnailLock);
    return thumbnail;
}

void LaneThumbnailer::refresh()
{
    bool expected = false;

    if (!busy.compare_exchange_strong (expected, true))
    {
        // The newest request wins: the running build stops at its next slice
        // and one rebuild follows.
        pending.store (true);

        if (workerState != nullptr)
            workerState->exitRequested.store (true);

        return;
    }

    const auto buildGeneration = ++generation;
    pending.store (false);
    notify (Event::busyChanged);
    startWorker (buildGeneration);
}

void LaneThumbnailer::startWorker (juce::int64 buildGeneration)
{
    // The previous worker has posted its result and is leaving.
    joinWorker (joinTimeoutMs);

    auto state = std::make_shared<WorkerState>();
    ++runningWorkers;

    try
    {
        worker = std::thread (runWorker, std::ref (track), std::ref (formatManager), std::ref (cache), buildGeneration, state,
                              juce::WeakReference<LaneThumbnailer> (this));
        workerState = std::move (state);
    }
    catch (const std::system_error&)
    {
        --runningWorkers;
        endWithoutResult();
    }
}

void LaneThumbnailer::joinWorker (int timeoutMs)
{
    if (!worker.joinable())
        return;

    bool finished = true;

    if (workerState != nullptr)
    {
        std::unique_lock<std::mutex> lock (workerState->mutex);
        finished = workerState->finishedCondition.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                                            [this]
                                                            { return workerState->finished; });
    }

    // A worker that outlives the bound owns everything it still touches.
    if (finished)
        worker.join();
    else
        worker.detach();

    workerState.reset();
}

void LaneThumbnailer::runWorker (TapeTrack& track, juce::AudioFormatManager& formatManager, juce::AudioThumbnailCache& cache,
                                 juce::int64 buildGeneration, std::shared_ptr<WorkerState> state,
                                 juce::WeakReference<LaneThumbnailer> owner)
{
    std::shared_ptr<juce::AudioThumbnail> result;

    if (!state->exitRequested.load())
    {
        const auto copy = track.getMonoSampleCopy();
        const auto rate = track.getSampleRate();
        const int length = copy.getNumSamples();

        if (length > 0 && rate > 0.0)
        {
            auto built = std::make_shared<juce::AudioThumbnail> (samplesPerThumbnailSample, formatManager, cache);
            built->reset (1, rate, length);
            bool complete = true;

            for (int start = 0; start < length; start += sliceLength)
            {
                if (state->exitRequested.load())
                {
                    complete = false;
                    break;
                }

                built->addBlock (start, copy, start, juce::jmin (sliceLength, length - start));
            }

            if (complete)
                result = std::move (built);
        }
    }

    juce::MessageManager::callAsync ([owner, buildGeneration, result]() mutable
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
    stopTimer();
    refresh();
}

void LaneThumbnailer::notify (Event event)
{
    if (onEvent)
        onEvent (event);
}
