#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TapeTrack;
struct SampleData;

/** Builds the waveform overview of one track's sample for its lane, on a
    worker thread of its own.

    At most one worker runs at a time. A request while one runs only marks a
    rebuild as pending: the running build stops at its next slice, and one
    rebuild starts 100 ms after it has ended, so a burst of requests gives
    exactly one more build. The newest build's result is installed; older
    ones are dropped.

    The worker owns everything it reads: the message thread hands it the
    sample of the clip it published last (shared with the clip, never copied
    and never read through the track), and the format manager and thumbnail
    cache an overview refers to are shared with it too (Resources). So a
    worker that misses the destructor's bounded join is left to finish alone
    and touches nothing that may have died; the library stays mapped for it
    (ModulePin), whatever the host unloads.

    Thread contract: message thread, except the worker, which works on what it
    owns; its results reach the message thread through calls guarded by a
    weak reference. The destructor stops the worker and joins it (bounded).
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

    /** What every overview refers to, shared by the lanes, their workers and
        the overviews they built; freed with the last of them. */
    struct Resources
    {
        juce::AudioFormatManager formatManager;
        juce::AudioThumbnailCache cache{4};
    };

    /** Called by the worker before each slice of a build, on the worker
        (tests use it to hold a build up). */
    using SliceHook = std::function<void()>;

    LaneThumbnailer (TapeTrack& track, std::shared_ptr<Resources> resources, std::function<void (Event)> onEvent);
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
    /** The sample the newest build read, while anything else still holds it (tests). */
    std::shared_ptr<const SampleData> getBuildSource() const { return buildSource.lock(); }

    /** How many workers are running now, over every lane (tests). */
    static int getRunningWorkerCount() noexcept { return runningWorkers.load(); }

    /** Every worker started from now on calls the hook before each slice
        (an empty hook removes it). Any thread. */
    static void setSliceHook (SliceHook hook);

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

    /** One build's input, owned by its worker. */
    struct Job
    {
        std::shared_ptr<const SampleData> sample;
        double sampleRate = 0.0;
        bool reversed = false;
        std::shared_ptr<Resources> resources;
        SliceHook sliceHook;
        juce::int64 generation = 0;
    };

    void timerCallback() override;
    void startWorker (juce::int64 buildGeneration);
    void joinWorker (int timeoutMs);
    void install (juce::int64 buildGeneration, std::shared_ptr<juce::AudioThumbnail> result);
    void endWithoutResult();
    void notify (Event event);

    static std::shared_ptr<juce::AudioThumbnail> build (const Job& job, const WorkerState& state);
    static void runWorker (Job job, std::shared_ptr<WorkerState> state, juce::WeakReference<LaneThumbnailer> owner);
    static SliceHook getSliceHook();

    TapeTrack& track;
    std::shared_ptr<Resources> resources;
    std::function<void (Event)> onEvent;

    std::atomic<bool> busy{false}, pending{false};
    std::atomic<juce::int64> generation{0};
    std::weak_ptr<const SampleData> buildSource; // message thread; holds nothing
    std::shared_ptr<juce::AudioThumbnail> thumbnail;
    juce::CriticalSection thumbnailLock;

    std::thread worker;
    std::shared_ptr<WorkerState> workerState;

    static std::atomic<int> runningWorkers;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LaneThumbnailer)
    JUCE_DECLARE_NON_COPYABLE (LaneThumbnailer)
};
