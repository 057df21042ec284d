/*
 * Decodes audio samples for one track on a background thread. post() replaces any pending job
 * under jobLock, so only the newest request is kept; it starts the thread on first use and wakes
 * it. run() takes the job, decodes it in chunks of framesPerRead frames and hands a decoded sample
 * to the owning track only while its generation still matches the track's loadGeneration. Pack
 * entries are unscrambled in memory before decoding.
 */
#include "engine/TapeTrackLoaderThread.h"

#include "library/PackScramble.h"

#include <limits>
#include <new>

namespace
{
    // Frames decoded per read, so that a replaced job or a shutdown is noticed
    // quickly even while a long file decodes.
    constexpr int framesPerRead = 1 << 16;

    // Uncompressed formats whose length comes from a header: a file cut short
    // still claims its full length, and the reader would fill the rest with silence.
    bool isTruncatedPcm (juce::AudioFormatReader& reader)
    {
        // Only WAV and AIFF readers are checked; every other format counts as complete.
        const auto name = reader.getFormatName();

        if (name != juce::WavAudioFormat().getFormatName() && name != juce::AiffAudioFormat().getFormatName())
            return false;

        // Without a stream, with float data or with no bit depth the size cannot be worked out, so
        // the file is not treated as cut short.
        if (reader.input == nullptr || reader.usesFloatingPointData || reader.bitsPerSample == 0)
            return false;

        const auto total = reader.input->getTotalLength();

        if (total <= 0)
            return false;

        // The header is not subtracted: 1000 frames, 2 channels and 16 bits need 4000 bytes, so a
        // 3000-byte file is rejected.
        const auto bytesNeeded = reader.lengthInSamples * static_cast<juce::int64> (reader.numChannels)
                                 * static_cast<juce::int64> (reader.bitsPerSample / 8);
        return bytesNeeded > total;
    }
}

TapeTrack::LoaderThread::LoaderThread (TapeTrack& owner)
    : juce::Thread ("Loader " + juce::String (owner.getTrackNumber())),
      track (&owner)
{
    // The true argument makes WAV the manager's default format.
    formatManager.registerFormat (new juce::WavAudioFormat(), true);
    formatManager.registerFormat (new juce::AiffAudioFormat(), false);
    formatManager.registerFormat (new juce::FlacAudioFormat(), false);
    formatManager.registerFormat (new juce::OggVorbisAudioFormat(), false);
    formatManager.registerFormat (new juce::MP3AudioFormat(), false);
}

TapeTrack::LoaderThread::~LoaderThread()
{
    stopLoading();
}

void TapeTrack::LoaderThread::post (std::unique_ptr<juce::InputStream> stream, const SampleLocation& location, int generation)
{
    std::unique_ptr<juce::InputStream> replaced;

    {
        const juce::ScopedLock sl (jobLock);
        // The stream it displaces is destroyed at the end of post(), outside the lock.
        replaced = std::move (pendingStream);
        pendingStream = std::move (stream);
        pendingLocation = location;
        pendingGeneration = generation;
        jobPending = true;
    }

    if (! isThreadRunning())
        startThread();

    notify();
}

void TapeTrack::LoaderThread::stopLoading()
{
    // The exit flag is set before notify() so that a thread blocked in wait (-1) wakes and leaves
    // its loop; stopThread then waits up to 1000 ms.
    signalThreadShouldExit();
    notify();
    stopThread (1000);
}

bool TapeTrack::LoaderThread::isJobPending() const
{
    const juce::ScopedLock sl (jobLock);
    return jobPending;
}

void TapeTrack::LoaderThread::run()
{
    while (! threadShouldExit())
    {
        std::unique_ptr<juce::InputStream> stream;
        SampleLocation location;
        int generation = 0;
        bool haveJob = false;

        {
            const juce::ScopedLock sl (jobLock);
            // Swapping clears jobPending as the job is taken, so one job runs once; a post()
            // arriving during decoding sets it again for the next round.
            std::swap (haveJob, jobPending);
            stream = std::move (pendingStream);
            location = pendingLocation;
            generation = pendingGeneration;
        }

        if (! haveJob)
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

        if (auto* owner = track.get())
        {
            // A failure is sent whatever its generation; reportLoadFailure drops stale ones on the
            // message thread.
            if (sample == nullptr)
                owner->reportLoadFailure (generation);
            else if (generation == owner->loadGeneration.load())
            {
                // The stamp lets installPendingSample drop this sample if a newer load is
                // requested before it is installed.
                sample->loadGeneration = generation;
                owner->handOverSample (std::move (sample));
            }
        }
    }
}

std::shared_ptr<SampleData> TapeTrack::LoaderThread::decode (std::unique_ptr<juce::InputStream> stream,
                                                             const SampleLocation& location)
{
    try
    {
        if (location.scheme == SampleLocation::pack)
        {
            // Pack samples are stored scrambled: read the whole entry, unscramble
            // it in place and decode from memory.
            packData.reset();
            stream->readIntoMemoryBlock (packData);
            stream.reset();
            PackScramble::apply (packData);
            // The stream refers to packData without copying it; packData is a member, so it
            // outlives the reader.
            stream = std::make_unique<juce::MemoryInputStream> (packData, false);
        }

        std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (std::move (stream)));

        if (reader == nullptr)
            return nullptr;

        const auto channels = static_cast<int> (reader->numChannels);
        const auto rate = reader->sampleRate;

        // Frame counts must fit the int sizes that AudioBuffer uses.
        if (reader->lengthInSamples > std::numeric_limits<int>::max() || isTruncatedPcm (*reader))
            return nullptr;

        const auto frames = static_cast<int> (reader->lengthInSamples);

        if (! TapeTrack::isSampleAcceptable (channels, frames, rate))
            return nullptr;

        auto data = std::make_shared<SampleData>();
        data->buffer.setSize (channels, frames);
        data->sampleRate = rate;

        // For 150000 frames this reads 65536, 65536 and 18928 frames, checking between reads
        // whether to give up.
        for (int first = 0; first < frames; first += framesPerRead)
        {
            if (shouldAbandon())
                return nullptr;

            const auto count = juce::jmin (framesPerRead, frames - first);

            if (! reader->read (&data->buffer, first, count, first, true, true))
                return nullptr;
        }

        return data;
    }
    catch (const std::bad_alloc&)
    {
        // A header claiming more audio than memory can hold: not loadable.
        return nullptr;
    }
}
