#pragma once

#include "engine/recording/RecordingStreams.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

class CaptureWriterThread;
class RecordingOwnership;

/**
    Writes the raw input of one recording pass to its temporary 16-bit WAV
    file, behind a first-in-first-out buffer of bufferSeconds.

    The audio thread pushes blocks into a preallocated single-producer,
    single-consumer FIFO (juce::AbstractFifo over a fixed buffer: atomics
    only). The process's writer thread ("Audio Writer Thread",
    CaptureWriterThread, shared by every pass) does every disk operation of
    the file: it opens it, empties the FIFO into it every drainPeriodMs, and
    completes and checks it when the pass closes. Every write is checked, the
    final flush and the completion of the file included: the first failure
    ends the capture (hasFailed()) and names its cause (getFailureMessage()).

    While frames arrive, the writer thread keeps the file's header true to
    them, at most every headerPeriodMs: once the frames it wrote have reached
    the file (handed to the system, without a sync), it rewrites the header's
    RIFF and data sizes to state exactly those whole frames. However the
    process ends (a crash, a kill), the file's header states at most what
    the file holds, and at least the frames written up to the last rewrite:
    any other program opens it with that audio.

    What a failed pass keeps: every block that reached the FIFO before the
    failure and then the file (getKeptFrames()). The capture ends at the
    failure, so the kept frames are the pass's first ones, without a gap.

    The writer thread creates the file itself (RecordingOwnership::createHeld:
    nothing at its name is followed or reused) and holds it from before its
    first byte: the hold goes with the file when it is removed, or with its
    last holder once handed over (getFileHold()). A pass that kept no frame
    leaves no file: the writer thread removes it as it completes it.

    The pass itself (its FIFO and file) is shared with the writer thread: its
    owner lets go of it without waiting for the disk (abandon(), or
    destruction), and the writer thread completes a file still open (and
    removes it when asked) once its disk work returns, however long a stalled
    disk holds it, then frees the pass.

    Thread contract
    - Owner's thread (the message thread): construction (joins the shared
      writer thread), open() (allocates the FIFO and hands the file to the
      writer thread; no disk access), requestClose() (never waits),
      abandon() and destruction (never wait for the disk or the writer
      thread: the writer thread completes a file still open; the last
      writer of the process waits for the writer threads, bounded).
    - Audio thread: beginUse()/endUse(), push() and the getters. They take no
      lock, allocate nothing and signal nothing in real time (a FIFO found
      half full raises a flag the message thread polls). Without room,
      push() fails the capture in real time (fellBehind); offline it wakes the
      writer thread and waits on an event it signals as it makes room. The
      wait is bounded (maximumWaitMs, then the capture fails: fellBehind) and
      cut short only by a failure: requestClose() does not end it, as the
      writer thread goes on emptying the FIFO of a closing pass and closes
      it only once the block's use ended, so the block is written.
    - Writer thread: the file. The pass closes there once requestClose() was
      called, no block uses the writer any more (beginUse()) and the owner's
      release check holds; closing completes the file and signals
      waitUntilClosed().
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

    /** How often, at most, the writer thread rewrites an open file's header to state the frames written. */
    static constexpr int headerPeriodMs = 250;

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

    /** What becomes of the file once the writer thread has completed a pass let go of. */
    enum class FileAfterwards
    {
        kept,
        removed
    };

    CaptureWriter();

    /** Lets go of the pass (abandon()) unless that was done. */
    ~CaptureWriter();

    /** Prepares the pass for file (created by the writer thread, which
        fails the pass when anything is at that name already; a pass opened
        again removes its own file first). False only when the FIFO could not
        be allocated. */
    bool open (const juce::File& file, double sampleRate, int channels);

    /** Closes the pass to the audio thread and asks the writer thread to
        write out what is buffered and complete the file, once no block uses
        the writer and hasLetGo (optional) holds. Never waits. */
    void requestClose (std::function<bool()> hasLetGo = {});

    /** Waits up to timeoutMs for the pass to close; true once it is closed. */
    bool waitUntilClosed (int timeoutMs);
    bool isClosed() const noexcept;

    /** requestClose(), then waits for it (bounded): false when any of the pass's writes failed. */
    bool close();

    /** Leaves the pass to the writer thread for good, without waiting: it
        writes out what is buffered, completes a file still open, and keeps or
        removes the file, once its disk work returns. No block may use the
        writer any more; only destruction follows. */
    void abandon (FileAfterwards file);

    /** Marks a block's use of the writer: false (and no use) once the pass is closing. */
    bool beginUse() noexcept;
    void endUse() noexcept;

    /** Queues frames of channels 0 and 1 (the second is ignored for a mono file). False when it failed the capture. */
    bool push (const float* const* channels, int frames, Wait wait) noexcept;

    bool hasFailed() const noexcept;

    /** Whether the failure came once the pass was closing (its last writes, the completion of the file). */
    bool failedWhileClosing() const noexcept;
    Failure getFailure() const noexcept;

    /** The cause of the failure in a musician's words (empty without one). Once closed. */
    juce::String getFailureMessage() const;

    /** Frames that reached the file so far. */
    juce::int64 getFramesWritten() const noexcept;

    /** Frames the closed file holds and reads back: the whole pass, or the
        part before a failure. */
    juce::int64 getKeptFrames() const noexcept;

    int getCapacityFrames() const noexcept;

    /** The process's hold on the closed pass's file (nullptr when none was
        made, or once the file was removed because it kept nothing). Any
        thread but the audio thread, once closed and before abandon(). */
    std::shared_ptr<RecordingOwnership> getFileHold() const;

private:
    class Pass;

    std::shared_ptr<CaptureWriterThread> writerThread;
    std::shared_ptr<Pass> pass; // shared with the writer thread, which frees it once let go of and completed
    bool abandoned = false;

    JUCE_DECLARE_NON_COPYABLE (CaptureWriter)
};
