#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

/**
    The transport's "RecordingFileWriterThread": runs queued jobs (writing
    take files) one at a time, oldest first, sleeping in 100 ms waits.

    At destruction the thread is asked to exit and stopped with a wait of at
    most 3000 ms; a take file being written is finished when that fits in the
    wait and abandoned otherwise (shouldAbortWriting() tells the job); jobs
    still queued are destroyed without running. A thread still held in a
    write past the wait is cancelled by the framework and runs on until that
    write returns: the library is pinned then (ModulePin), so a host that
    unloads it meanwhile never has that thread return into unmapped code.

    Thread contract: post() on any thread; jobs run on the writer thread.
*/
class RecordingFileWriter : public juce::Thread
{
public:
    static constexpr int stopWaitMilliseconds = 3000;

    RecordingFileWriter();
    ~RecordingFileWriter() override;

    void post (std::function<void()> job);

    /** True once the writer is being destroyed and a running write has used up its share of the stop wait. */
    bool shouldAbortWriting() const noexcept;

    void run() override;

private:
    juce::CriticalSection queueLock;
    juce::Array<std::function<void()>> queue;
    juce::WaitableEvent wakeUp;
    std::atomic<juce::uint32> abortAfter{0};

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
