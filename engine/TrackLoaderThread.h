#pragma once

#include "engine/SampleData.h"
#include "engine/SampleLocation.h"

#include <juce_audio_formats/juce_audio_formats.h>

class TrackSampleLoader;

/**
    The loader thread of one track ("Loader " + track number). It takes the
    newest load job, reads the stream (pack samples whole, then unscrambled),
    decodes it with SampleDecoder (WAV, AIFF, FLAC, Ogg Vorbis, MP3; nothing a
    header states is trusted, and the length is capped),
    rejects unusable audio and hands the decoded sample to its track's
    TrackSampleLoader. A job that is replaced while it decodes is dropped
    without any announcement.

    Thread contract: post() and stopLoading() on the message thread; run() on
    the loader thread. The job slot is guarded by a lock that neither side
    holds while reading or decoding. The thread starts with the first job and
    then sleeps until the next one; every new job wakes it.
*/
class TrackLoaderThread final : public juce::Thread
{
public:
    /** The owner stops the thread (stopLoading()) before it goes. */
    TrackLoaderThread (TrackSampleLoader& owner, int trackNumber);
    ~TrackLoaderThread() override;

    /** Replaces any job not yet taken (its stream is deleted) and wakes the thread. */
    void post (std::unique_ptr<juce::InputStream> stream, const SampleLocation& location, int generation);

    /** Stops the thread, waiting at most 10000 ms; a thread the framework
        then cancels inside a read pins the library (ModulePin). */
    void stopLoading();

    void run() override;

private:
    bool isJobPending() const;
    bool shouldAbandon() const { return threadShouldExit() || isJobPending(); }
    std::shared_ptr<SampleData> decode (std::unique_ptr<juce::InputStream> stream, const SampleLocation& location);

    TrackSampleLoader& owner;

    juce::CriticalSection jobLock;
    std::unique_ptr<juce::InputStream> pendingStream;
    SampleLocation pendingLocation;
    int pendingGeneration = 0;
    bool jobPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackLoaderThread)
};
