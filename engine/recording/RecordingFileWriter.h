#pragma once

#include "common/LeavableThread.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

/**
    The transport's "RecordingFileWriterThread": runs queued jobs (writing
    take files) one at a time, oldest first, and sleeps while none is queued.

    No job is dropped: each holds a take's recorded input until its take file
    is whole. At destruction the jobs are told to give up (getAbortCheck():
    a take file being written stops at its next check, and its job keeps the
    recorded input instead), every job still queued runs all the same, and
    the thread is waited for at most stopWaitMilliseconds. A thread still
    held in a write past the wait is left to end on its own once its jobs
    ran (LeavableThread): it holds only its jobs and the queue it shares
    with the writer, never the writer itself. Once the writer began to go,
    post() takes no job (the caller runs it itself).

    Thread contract: post() and getAbortCheck() on any thread; jobs run on
    the writer thread; the check and the poster a job is given on any
    thread, after the writer went too.
*/
class RecordingFileWriter
{
public:
    static constexpr int stopWaitMilliseconds = 150;

    RecordingFileWriter();
    ~RecordingFileWriter();

    /** Queues job; false (the job not taken) once the writer began to go. */
    bool post (std::function<void()> job);

    /** post(), as a call that shares only the queue: a job left running
        may call it after the writer went (it then returns false). */
    std::function<bool (std::function<void()>)> getPoster() const;

    /** The check a job makes between its writes: true once the writer
        began to go. It shares only the queue, so a job left running may ask
        it after the writer is gone. */
    std::function<bool()> getAbortCheck() const;

    const juce::String& getThreadName() const noexcept { return thread.getThreadName(); }
    bool isThreadRunning() const { return thread.isThreadRunning(); }

private:
    struct Queue;

    static void run (Queue& queue);

    std::shared_ptr<Queue> queue;
    LeavableThread thread;

    JUCE_DECLARE_NON_COPYABLE (RecordingFileWriter)
};

/**
    Writes a take file: FLAC, 16 bits, the audio's channel count, at
    sampleRate, through a 32768-byte buffered stream. True when every write
    succeeded, the final flush and the completion of the file included, and
    the file reads back with the audio's length. Stops early (returning false)
    when shouldAbort says so. On failure, failure (optional) receives the
    cause in a musician's words.
*/
bool writeTakeFile (std::shared_ptr<juce::AudioBuffer<float>> audio, juce::File file, double sampleRate,
                    const std::function<bool()>& shouldAbort = {}, juce::String* failure = nullptr);
