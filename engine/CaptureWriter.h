#pragma once

#include "engine/RecordingStreams.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

/**
    Writes the raw input of one recording pass to its temporary 16-bit WAV
    file, behind a first-in-first-out buffer of bufferSeconds.

    The audio thread pushes blocks into a preallocated single-producer,
    single-consumer FIFO (juce::AbstractFifo over a fixed buffer: atomics
    only). The writer's own thread ("Audio Writer Thread") empties it into the
    file every drainPeriodMs while a file is open; the audio thread never
    wakes it. Every write is checked, the final flush and the completion of
    the file included: the first failure ends the capture (hasFailed()) and
    names its cause (getFailureMessage()).

    Thread contract
    - Message thread (or the thread that owns the pass): construction, open(),
      close(), destruction. open() allocates the FIFO and opens the file;
      close() writes out what is left, completes the file and checks it.
    - Audio thread: push() and the getters. push() takes no lock, allocates
      nothing and signals nothing. Without room it fails the capture in real
      time (fellBehind); offline it sleeps in 1 ms steps until the writer
      thread made room (bounded, and cut short by close() or a failure): the
      only wait the capture has, and only when the host renders offline.
    - Writer thread: the draining. The file and its writer are shared by the
      writer thread and the owner's open() and close() under a lock that the
      audio thread never takes.
*/
class CaptureWriter : private juce::Thread
{
public:
    /** The FIFO holds this much input at the pass's rate, whatever the rate. */
    static constexpr double bufferSeconds = 2.0;

    /** How often the writer thread empties the FIFO while a file is open. */
    static constexpr int drainPeriodMs = 2;

    /** The longest an offline push() waits for room. */
    static constexpr int maximumWaitMs = 10000;

    enum class Failure
    {
        none,
        cannotOpen,  ///< the temporary file could not be opened or its writer made
        writeFailed, ///< a write, the final flush or the completion of the file failed
        fellBehind,  ///< in real time, a block found the FIFO full
        noMemory     ///< the FIFO could not be allocated
    };

    enum class Wait
    {
        never,       ///< real time
        untilWritten ///< offline
    };

    CaptureWriter();
    ~CaptureWriter() override;

    /** Opens file (emptied first) for the pass: false, with the failure noted, when it cannot be written. */
    bool open (const juce::File& file, double sampleRate, int channels);

    /** Writes out what is buffered, completes the file and checks it: false when any of the pass's writes failed. */
    bool close();

    /** Queues frames of channels 0 and 1 (the second is ignored for a mono file). False when it failed the capture. */
    bool push (const float* const* channels, int frames, Wait wait) noexcept;

    bool hasFailed() const noexcept { return failure.load (std::memory_order_acquire) != Failure::none; }
    Failure getFailure() const noexcept { return failure.load (std::memory_order_acquire); }

    /** The cause of the failure in a musician's words (empty without one). Not the audio thread. */
    juce::String getFailureMessage() const;

    /** Frames that reached the file (after close(): the whole pass). */
    juce::int64 getFramesWritten() const noexcept { return framesWritten.load(); }

    int getCapacityFrames() const noexcept { return fifo.getTotalSize() - 1; }

private:
    void run() override;
    void drain();
    void fail (Failure why) noexcept;
    void closeFile();

    juce::AbstractFifo fifo{1};
    juce::AudioBuffer<float> storage;

    std::atomic<bool> accepting{false};
    std::atomic<bool> isOpen{false};
    std::atomic<Failure> failure{Failure::none};
    std::atomic<juce::int64> framesWritten{0};

    juce::CriticalSection fileLock; // writer thread and owner, never the audio thread
    RecordingStreamErrors streamErrors;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::File file;
    juce::String writeError; // set by the thread that failed the write, before failure

    JUCE_DECLARE_NON_COPYABLE (CaptureWriter)
};
