#pragma once

#include "common/CallbackGate.h"
#include "common/LeavableThread.h"
#include "engine/SampleData.h"
#include "engine/SampleLocation.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <functional>
#include <memory>

class TrackSampleLoader;

/**
    The loader thread of one track ("Loader " + track number). It takes the
    newest load job, reads the stream (pack samples whole, then unscrambled),
    decodes it with SampleDecoder (WAV, AIFF, FLAC, Ogg Vorbis, MP3; nothing a
    header states is trusted, and the length is capped),
    rejects unusable audio and hands the decoded sample to its track's
    TrackSampleLoader. A job that is replaced while it decodes is dropped
    without any announcement. A file location whose file is gone comes
    without a stream: the thread asks where a recovery moved the recording
    that lay there, of this process or another (the entries other processes
    kept since are read first: RecoveredRecordings::loadNewMoves()), and
    reads it from its new place, or reports the file not found.

    The thread holds only what it shares with this object (the job slot) and
    reaches its TrackSampleLoader through a CallbackGate that stopLoading()
    closes: a thread still held in a read once the bounded wait gives up is
    left to end on its own when that read returns (LeavableThread), and hands
    over nothing.

    Thread contract: post(), askToStop() and stopLoading() on the message
    thread (or the thread destroying the track); run on the loader thread.
    The job slot is guarded by a lock that neither side holds while reading
    or decoding. The thread starts with the first job and then sleeps until
    the next one; every new job wakes it.
*/
class TrackLoaderThread final
{
public:
    using Clock = std::chrono::steady_clock;

    /** How long stopLoading() waits for the thread. Short: a close never
        waits on a disk; a thread still in a read then ends on its own, and
        one that a loaded machine did not run in time ends at its next check.
        A processor's four loaders share one such wait (askToStop() on each,
        then stopLoading (deadline)). */
    static constexpr int stopWaitMilliseconds = 150;

    /** The owner stops the thread (stopLoading()) before it goes. */
    TrackLoaderThread (TrackSampleLoader& owner, int trackNumber);
    ~TrackLoaderThread();

    /** What a job without a stream asks for. */
    enum class NoStream
    {
        supersedes,   // nothing: it only replaces the jobs before it (the track handled the location)
        findMovedFile // its file location's file could not be opened: read it where a recovery moved it
    };

    /** Replaces any job not yet taken (its stream is deleted) and wakes the thread. */
    void post (std::unique_ptr<juce::InputStream> stream, const SampleLocation& location, int generation,
               NoStream noStream = NoStream::supersedes);

    /** Asks the thread to exit without waiting for it; from then on nothing
        reaches the owner (a hand-over running now is waited for: it only posts). */
    void askToStop();

    /** Asks the thread to exit and waits for it until deadline at most (not
        at all once it passed); from then on nothing reaches the owner. */
    void stopLoading (Clock::time_point deadline);

    /** stopLoading() with a deadline stopWaitMilliseconds from now. */
    void stopLoading();

    const juce::String& getThreadName() const noexcept { return thread.getThreadName(); }

    /** While one lives, every loader thread calls hold once it took a job
        that names a sample to read, before it reads a byte of it, as a slow
        disk or a long decode holds it: how tests reach a load under way.
        The program itself never makes one. Any thread. */
    class ScopedLoadHold
    {
    public:
        explicit ScopedLoadHold (std::function<void()> hold);
        ~ScopedLoadHold();

        ScopedLoadHold (const ScopedLoadHold&) = delete;
        ScopedLoadHold& operator= (const ScopedLoadHold&) = delete;
    };

private:
    struct Jobs;

    static void run (Jobs& jobs, const LeavableThread::Control& control);
    static std::shared_ptr<SampleData> decode (std::unique_ptr<juce::InputStream> stream, const SampleLocation& location,
                                               const std::function<bool()>& shouldAbandon);

    std::shared_ptr<Jobs> jobs;
    LeavableThread thread;
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackLoaderThread)
};
