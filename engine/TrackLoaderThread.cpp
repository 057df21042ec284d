#include "engine/TrackLoaderThread.h"

#include "common/HoldSeam.h"
#include "engine/SampleDecoder.h"
#include "engine/TrackSampleLoader.h"
#include "engine/recovery/RecoveredRecordings.h"
#include "library/PackScramble.h"

#include <new>

namespace
{
    /** The call a test put before a load's first read (ScopedLoadHold); none in the program. */
    HoldSeam& loaderLoadHold()
    {
        static auto* seam = new HoldSeam();
        return *seam;
    }

    /** The stream of the recording a recovery moved from where location
        names a file that is gone: known here, or kept by another process
        since this one last read the kept entries; none when no recovery
        moved it (or its new place cannot be opened). Touches the disk. */
    std::unique_ptr<juce::InputStream> loaderOpenMovedFile (const SampleLocation& location)
    {
        const juce::File former (location.path);

        if (former.exists())
            return nullptr;

        // What this process knows, unless that is gone too: the newest move
        // another process kept answers then.
        auto moved = RecoveredRecordings::findMoved (former);

        if (moved == juce::File() || !moved.existsAsFile())
        {
            RecoveredRecordings::loadNewMoves();
            moved = RecoveredRecordings::findMoved (former);
        }

        if (moved == juce::File())
            return nullptr;

        return moved.createInputStream();
    }
} // namespace

/** The job slot and the way to the owner: shared by the loader and its
    thread, which holds it while it runs. */
struct TrackLoaderThread::Jobs
{
    explicit Jobs (TrackSampleLoader& loader)
        : owner (loader)
    {
    }

    juce::CriticalSection lock;
    std::unique_ptr<juce::InputStream> pendingStream;
    SampleLocation pendingLocation;
    int pendingGeneration = 0;
    NoStream pendingNoStream = NoStream::supersedes;
    bool jobPending = false;

    // The owner, called only through the gate, which stopLoading() closes.
    std::shared_ptr<CallbackGate> ownerGate = CallbackGate::create();
    TrackSampleLoader& owner;

    bool isJobPending() const
    {
        const juce::ScopedLock sl (lock);
        return jobPending;
    }
};

TrackLoaderThread::TrackLoaderThread (TrackSampleLoader& loader, int trackNumber)
    : jobs (std::make_shared<Jobs> (loader))
    , thread ("Loader " + juce::String (trackNumber), [j = jobs] (const LeavableThread::Control& control)
              { run (*j, control); })
{
}

TrackLoaderThread::~TrackLoaderThread()
{
    stopLoading();
}

void TrackLoaderThread::post (std::unique_ptr<juce::InputStream> stream, const SampleLocation& location, int generation,
                              NoStream noStream)
{
    std::unique_ptr<juce::InputStream> replaced;

    {
        const juce::ScopedLock sl (jobs->lock);
        replaced = std::move (jobs->pendingStream);
        jobs->pendingStream = std::move (stream);
        jobs->pendingLocation = location;
        jobs->pendingGeneration = generation;
        jobs->pendingNoStream = noStream;
        jobs->jobPending = true;
    }

    if (!started)
        started = thread.startThread();

    thread.notify();
}

void TrackLoaderThread::askToStop()
{
    // Nothing reaches the owner from now on (a hand-over running now is
    // waited for: it only posts).
    thread.signalThreadShouldExit();
    jobs->ownerGate->close();
}

void TrackLoaderThread::stopLoading (Clock::time_point deadline)
{
    askToStop();

    // A thread held in a read past the wait ends on its own once the read returns.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
    thread.stopOrLeaveBehind ((int) juce::jlimit<juce::int64> (0, stopWaitMilliseconds, (juce::int64) left));
}

void TrackLoaderThread::stopLoading()
{
    stopLoading (Clock::now() + std::chrono::milliseconds (stopWaitMilliseconds));
}

void TrackLoaderThread::run (Jobs& jobs, const LeavableThread::Control& control)
{
    const auto shouldAbandon = [&jobs, &control]
    { return control.threadShouldExit() || jobs.isJobPending(); };

    while (!control.threadShouldExit())
    {
        std::unique_ptr<juce::InputStream> stream;
        SampleLocation location;
        int generation = 0;
        auto noStream = NoStream::supersedes;
        bool haveJob = false;

        {
            const juce::ScopedLock sl (jobs.lock);
            std::swap (haveJob, jobs.jobPending);
            stream = std::move (jobs.pendingStream);
            location = jobs.pendingLocation;
            generation = jobs.pendingGeneration;
            noStream = jobs.pendingNoStream;
        }

        if (!haveJob)
        {
            control.wait (-1);
            continue;
        }

        if (location.scheme != SampleLocation::none && (stream != nullptr || noStream == NoStream::findMovedFile))
            loaderLoadHold().wait();

        if (location.scheme != SampleLocation::none && stream == nullptr && noStream == NoStream::findMovedFile)
        {
            stream = loaderOpenMovedFile (location);

            if (stream == nullptr)
            {
                if (!shouldAbandon())
                    jobs.ownerGate->call ([&]
                                          { jobs.owner.reportFileNotFound (generation); });

                continue;
            }
        }

        // The track handles "no sample" and the other unopenable sources itself.
        if (location.scheme == SampleLocation::none || stream == nullptr)
            continue;

        auto sample = decode (std::move (stream), location, shouldAbandon);

        if (shouldAbandon())
            continue; // a newer job wins; this result is dropped unannounced

        jobs.ownerGate->call ([&]
                              {
                                  if (sample == nullptr)
                                      jobs.owner.reportLoadFailure (generation);
                                  else if (generation == jobs.owner.getLoadGeneration())
                                  {
                                      sample->loadGeneration = generation;
                                      jobs.owner.handOverSample (std::move (sample));
                                  } });
    }
}

TrackLoaderThread::ScopedLoadHold::ScopedLoadHold (std::function<void()> hold)
{
    loaderLoadHold().install (std::move (hold));
}

TrackLoaderThread::ScopedLoadHold::~ScopedLoadHold()
{
    loaderLoadHold().remove();
}

std::shared_ptr<SampleData> TrackLoaderThread::decode (std::unique_ptr<juce::InputStream> stream,
                                                       const SampleLocation& location,
                                                       const std::function<bool()>& shouldAbandon)
{
    try
    {
        // Pack samples are stored scrambled: they are unscrambled as the decoder
        // reads them, so no copy of the entry is held.
        if (location.scheme == SampleLocation::pack)
            stream = std::make_unique<PackScramble::Stream> (std::move (stream));

        // Nothing the file states is trusted: the buffer grows with the audio
        // actually decoded, up to SampleDecoder's cap.
        auto decoded = SampleDecoder::decode (std::move (stream), shouldAbandon);

        if (!decoded.has_value())
            return nullptr;

        const auto channels = decoded->buffer.getNumChannels();
        const auto frames = decoded->buffer.getNumSamples();

        if (!TrackSampleLoader::isSampleAcceptable (channels, frames, decoded->sampleRate))
            return nullptr;

        auto data = std::make_shared<SampleData>();
        data->buffer = std::move (decoded->buffer);
        data->memory = std::move (decoded->memory);
        data->sampleRate = decoded->sampleRate;
        return data;
    }
    catch (const std::bad_alloc&)
    {
        // A header claiming more audio than memory can hold: not loadable.
        return nullptr;
    }
}
