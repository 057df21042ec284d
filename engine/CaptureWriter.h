#pragma once

#include "engine/RecordingStreams.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

class CaptureWriterThread;

/**
    Writes the raw input of one recording pass to its temporary 16-bit WAV
    file, behind a first-in-first-out buffer of bufferSeconds.

    The audio thread pushes blocks into a preallocated single-producer,
    single-consumer FIFO (juce::AbstractFifo over a fixed buffer: atomics
    only). The process's one writer thread ("Audio Writer Thread",
    CaptureWriterThread, shared by every pass) does every disk operation of
    the file: it opens it, empties the FIFO into it every drainPeriodMs, and
    completes and checks it when the pass closes. Every write is checked, the
    final flush and the completion of the file included: the first failure
    ends the capture (hasFailed()) and names its cause (getFailureMessage()).

    What a failed pass keeps: every block that reached the FIFO before the
    failure and then the file (getKeptFrames()). The capture ends at the
    failure, so the kept frames are the pass's first ones, without a gap.

    Thread contract
    - Owner's thread (the message thread): construction (joins the shared
      writer thread), open() (allocates the FIFO and hands the file to the
      writer thread; no disk access), requestClose() (never waits),
      destruction (leaves the writer thread, waiting for what it does with
      this pass, and completes a file still open: only at shutdown).
    - Audio thread: beginUse()/endUse(), push() and the getters. They take no
      lock, allocate nothing and signal nothing in real time. Without room,
      push() fails the capture in real time (fellBehind); offline it wakes the
      writer thread and waits on an event it signals as it makes room
      (bounded, cut short by requestClose() or a failure).
    - Writer thread: the file (service()). The pass closes there once
      requestClose() was called, no block uses the writer any more
      (beginUse()) and the owner's release check holds; closing completes the
      file and signals waitUntilClosed().
    - Any thread but the audio thread: waitUntilClosed(), close() (both wait
      for the disk: the render thread and tests, never the message thread).
      getFailureMessage() and getKeptFrames() once closed.
*/
class CaptureWriter
{
public:
    /** The FIFO holds this much input at the pass's rate, whatever the rate. */
    static constexpr double bufferSeconds = 2.0;

    /** How often the writer thread empties the FIFO while a file is open. */
    static constexpr int drainPeriodMs = 2;

    /** The longest an offline push() waits for room. */
    static constexpr int maximumWaitMs = 10000;

    /** The longest close() waits for the writer thread. */
    static constexpr int maximumCloseWaitMs = 60000;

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
    ~CaptureWriter();

    /** Prepares the pass for file (emptied first; opened by the writer
        thread). False only when the FIFO could not be allocated. */
    bool open (const juce::File& file, double sampleRate, int channels);

    /** Closes the pass to the audio thread and asks the writer thread to
        write out what is buffered and complete the file, once no block uses
        the writer and hasLetGo (optional) holds. Never waits. */
    void requestClose (std::function<bool()> hasLetGo = {});

    /** Waits up to timeoutMs for the pass to close; true once it is closed. */
    bool waitUntilClosed (int timeoutMs);
    bool isClosed() const noexcept { return closed.load (std::memory_order_acquire); }

    /** requestClose(), then waits for it (bounded): false when any of the pass's writes failed. */
    bool close();

    /** Marks a block's use of the writer: false (and no use) once the pass is closing. */
    bool beginUse() noexcept;
    void endUse() noexcept { users.fetch_sub (1); }

    /** Queues frames of channels 0 and 1 (the second is ignored for a mono file). False when it failed the capture. */
    bool push (const float* const* channels, int frames, Wait wait) noexcept;

    bool hasFailed() const noexcept { return failure.load (std::memory_order_acquire) != Failure::none; }

    /** Whether the failure came once the pass was closing (its last writes, the completion of the file). */
    bool failedWhileClosing() const noexcept { return failedClosing.load (std::memory_order_acquire); }
    Failure getFailure() const noexcept { return failure.load (std::memory_order_acquire); }

    /** The cause of the failure in a musician's words (empty without one). Once closed. */
    juce::String getFailureMessage() const;

    /** Frames that reached the file so far. */
    juce::int64 getFramesWritten() const noexcept { return framesWritten.load(); }

    /** Frames the closed file holds and reads back: the whole pass, or the
        part before a failure. */
    juce::int64 getKeptFrames() const noexcept { return keptFrames.load(); }

    int getCapacityFrames() const noexcept { return fifo.getTotalSize() - 1; }

private:
    friend class CaptureWriterThread;

    /** Writer thread: opens, drains and closes the pass as asked; true while its file is open. */
    bool service();
    void openFile();
    void drain();
    void finishFile();
    void fail (Failure why) noexcept;
    void failFile (Failure why);
    void closeWriter();

    std::shared_ptr<CaptureWriterThread> writerThread;
    juce::AbstractFifo fifo{1};
    juce::AudioBuffer<float> storage;

    std::atomic<bool> accepting{false}, openPending{false}, closeRequested{false}, closed{true};
    std::atomic<bool> closing{false}, failedClosing{false}; // requestClose() was called; the failure came after it
    std::atomic<int> users{0};
    std::atomic<Failure> failure{Failure::none};
    std::atomic<juce::int64> framesWritten{0}, keptFrames{0};
    juce::WaitableEvent roomMade, closedEvent{true};
    std::function<bool()> letGo; // set before closeRequested, read by the writer thread after it

    // Writer thread only (the owner's thread once it left the writer thread).
    RecordingStreamErrors streamErrors;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::File file;
    double rate = 44100.0;
    int channelCount = 2;
    juce::int64 dataStart = 0, framesOffered = 0;
    bool fileFailed = false;
    juce::String writeError; // set by the writer thread before the failure is stored

    JUCE_DECLARE_NON_COPYABLE (CaptureWriter)
};
