#pragma once

#include "common/LeavableThread.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

/**
    The transport's "RecordingFileWriterThread": runs queued jobs (writing
    take files) one at a time, oldest first, and sleeps while none is queued.

    At destruction the thread is asked to exit and waited for at most
    stopWaitMilliseconds; a take file being written is finished when that
    fits in the wait and abandoned otherwise (the jobs ask getAbortCheck());
    jobs still queued are destroyed without running. A thread still held in
    a write past the wait is left to end on its own once that write returns
    (LeavableThread): its job gives up at its next check, it runs no other
    job, and it holds only its job and the queue it shares with the writer,
    never the writer itself.

    Thread contract: post() and getAbortCheck() on any thread; jobs run on
    the writer thread; the check a job is given on any thread, after the
    writer went too.
*/
class RecordingFileWriter
{
public:
    static constexpr int stopWaitMilliseconds = 3000;

    RecordingFileWriter();
    ~RecordingFileWriter();

    void post (std::function<void()> job);

    /** The check a job makes between its writes: true once the writer is
        being destroyed and a running write has used up its share of the stop
        wait, or the writer went without it. It shares only the queue, so a
        job left running may ask it after the writer is gone. */
    std::function<bool()> getAbortCheck() const;

    const juce::String& getThreadName() const noexcept { return thread.getThreadName(); }
    bool isThreadRunning() const { return thread.isThreadRunning(); }

private:
    struct Queue;

    static void run (Queue& queue, const LeavableThread::Control& control);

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
