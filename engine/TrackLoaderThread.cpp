#include "engine/TrackLoaderThread.h"

#include "common/ModulePin.h"
#include "engine/SampleDecoder.h"
#include "engine/TrackSampleLoader.h"
#include "library/PackScramble.h"

#include <new>

TrackLoaderThread::TrackLoaderThread (TrackSampleLoader& loader, int trackNumber)
    : juce::Thread ("Loader " + juce::String (trackNumber))
    , owner (loader)
{
}

TrackLoaderThread::~TrackLoaderThread()
{
    stopLoading();
}

void TrackLoaderThread::post (std::unique_ptr<juce::InputStream> stream, const SampleLocation& location, int generation)
{
    std::unique_ptr<juce::InputStream> replaced;

    {
        const juce::ScopedLock sl (jobLock);
        replaced = std::move (pendingStream);
        pendingStream = std::move (stream);
        pendingLocation = location;
        pendingGeneration = generation;
        jobPending = true;
    }

    if (!isThreadRunning())
        startThread();

    notify();
}

void TrackLoaderThread::stopLoading()
{
    signalThreadShouldExit();
    notify();
    // Generous: the loader leaves between reads, but a loaded machine may not
    // run it for a while, and killing it by force could leave a reader open.
    if (!stopThread (10000))
        ModulePin::holdForLeftThread(); // cancelled, still inside a read until it returns
}

bool TrackLoaderThread::isJobPending() const
{
    const juce::ScopedLock sl (jobLock);
    return jobPending;
}

void TrackLoaderThread::run()
{
    while (!threadShouldExit())
    {
        std::unique_ptr<juce::InputStream> stream;
        SampleLocation location;
        int generation = 0;
        bool haveJob = false;

        {
            const juce::ScopedLock sl (jobLock);
            std::swap (haveJob, jobPending);
            stream = std::move (pendingStream);
            location = pendingLocation;
            generation = pendingGeneration;
        }

        if (!haveJob)
        {
            wait (-1);
            continue;
        }

        // The track handles "no sample" and unopenable sources itself.
        if (location.scheme == SampleLocation::none || stream == nullptr)
            continue;

        auto sample = decode (std::move (stream), location);

        if (shouldAbandon())
            continue; // a newer job wins; this result is dropped unannounced

        if (sample == nullptr)
            owner.reportLoadFailure (generation);
        else if (generation == owner.getLoadGeneration())
        {
            sample->loadGeneration = generation;
            owner.handOverSample (std::move (sample));
        }
    }
}

std::shared_ptr<SampleData> TrackLoaderThread::decode (std::unique_ptr<juce::InputStream> stream,
                                                       const SampleLocation& location)
{
    try
    {
        // Pack samples are stored scrambled: they are unscrambled as the decoder
        // reads them, so no copy of the entry is held.
        if (location.scheme == SampleLocation::pack)
            stream = std::make_unique<PackScramble::Stream> (std::move (stream));

        // Nothing the file states is trusted: the buffer grows with the audio
        // actually decoded, up to SampleDecoder's cap.
        auto decoded = SampleDecoder::decode (std::move (stream), [this]
                                              { return shouldAbandon(); });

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
