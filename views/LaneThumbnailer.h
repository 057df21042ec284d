#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TapeTrack;

/** Builds the waveform overview of one track's sample for its lane, on a
    worker thread of its own.

    At most one worker runs at a time. A request while one runs only marks a
    rebuild as pending: the running build stops at its next slice, and one
    rebuild starts 100 ms after it has ended, so a burst of requests gives
    exactly one more build. The newest build's result is installed; older
    ones are dropped.

    Thread contract: message thread, except the worker, which reads the
    track only through TapeTrack::getMonoSampleCopy and builds its overview
    privately; its results reach the message thread through calls guarded by
    a weak reference. The destructor stops the worker and joins it (bounded).
*/
class LaneThumbnailer : private juce::Timer
{
public:
    enum class Event
    {
        installed,    // a new overview is in place
        endedWithout, // a build ended without a result and nothing is pending
        busyChanged   // a build started or ended
    };

    LaneThumbnailer (TapeTrack& track, juce::AudioFormatManager& formatManager, juce::AudioThumbnailCache& cache,
                     std::function<void (Event)> onEvent);
    ~LaneThumbnailer() override;

    /** Asks for a new overview from the track's current sample. */
    void refresh();

    /** The overview in use (empty before the first result); any thread. */
    std::shared_ptr<juce::AudioThumbnail> getThumbnail() const;

    bool isBusy() const noexcept { return busy.load(); }
    bool isPending() const noexcept { return pending.load(); }
    /** No build running, none pending and no retry waiting. */
    bool isIdle() const { return !busy.load() && !pending.load() && !isTimerRunning(); }
    /** How many builds have started. */
    juce::int64 getGeneration() const noexcept { return generation.load(); }

    /** How many workers are running now, over every lane (tests). */
    static int getRunningWorkerCount() noexcept { return runningWorkers.load(); }

    /** How long the destructor waits for a running worker to leave. */
    static constexpr int joinTimeoutMs = 5000;

    /** Source samples per overview value; slices of the build are whole
        multiples of it. */
    static constexpr int samplesPerThumbnailSample = 50;
    static constexpr int sliceLength = samplesPerThumbnailSample * 4096;

private:
    struct WorkerState
    {
        std::mutex mutex;
        std::condition_variable finishedCondition;
        bool finished = false;
        std::atomic<bool> exitRequested{false};
    };

    void timerCallback() override;
    void startWorker (juce::int64 buildGeneration);
    void joinWorker (int timeoutMs);
    void install (juce::int64 buildGeneration, std::shared_ptr<juce::AudioThumbnail> result);
    void endWithoutResult();
    void notify (Event event);

    static void runWorker (TapeTrack& track, juce::AudioFormatManager& formatManager, juce::AudioThumbnailCache& cache,
                           juce::int64 buildGeneration, std::shared_ptr<WorkerState> state,
                           juce::WeakReference<LaneThumbnailer> owner);

    TapeTrack& track;
    juce::AudioFormatManager& formatManager;
    juce::AudioThumbnailCache& cache;
    std::function<void (Event)> onEvent;

    std::atomic<bool> busy{false}, pending{false};
    std::atomic<juce::int64> generation{0};
    std::shared_ptr<juce::AudioThumbnail> thumbnail;
    juce::CriticalSection thumbnailLock;

    std::thread worker;
    std::shared_ptr<WorkerState> workerState;

    static std::atomic<int> runningWorkers;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LaneThumbnailer)
    JUCE_DECLARE_NON_COPYABLE (LaneThumbnailer)
};
