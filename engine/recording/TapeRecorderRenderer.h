#pragma once

#include "engine/recording/CaptureWriter.h"
#include "engine/recording/TakeRenderPlan.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/**
    Captures one recording pass of a track and renders it back into tape
    audio.

    While recording, every block of raw input goes to a temporary 16-bit WAV
    file (through a CaptureWriter; the process's "Audio Writer Thread"
    empties its FIFO on its own period) and is counted in the speed segments: the tape
    speed, direction and position at which it passed the head. Rendering reads
    the file back and lays the input on the tape (see TakeRenderPlan).

    A pass whose file cannot be opened or written, or whose writer fell behind
    in real time, has failed (hasFailed()): write() refuses every block from
    then on and the capture ends there. What reached the file before the
    failure is kept (getKeptFrames()): the take renders up to its last good
    block.

    Bounds: a pass holds at most maximumTakeSeconds of input and
    maximumSpeedSegments segments; the storage is reserved by start(), never
    on the audio thread. Once either bound is reached the pass is full: write()
    returns false and keeps nothing more, so that the owner can stop the take.

    Thread contract
    - Message thread: construction, start(), requestStop() (never waits for
      the disk: the writer thread completes the file).
    - Audio thread: write(), markJump(), clearLoopLength(), setLoopLength().
      They take no lock, allocate nothing and wake no thread: write() marks
      its use of the capture (CaptureWriter::beginUse), and the writer thread
      closes the pass only once no block uses it. In real time a block the
      writer has no room for fails the pass, never waited for; offline (the
      host renders faster than real time and waits for the plug-in anyway)
      write() waits for the writer thread to make room (CaptureWriter::push),
      and a stop asked for meanwhile lets the block be written first.
    - Render thread (or a test): waitUntilStopped(), isStopped(), stop(), then
      renderLinearTake(), renderLoopedTake() and the getters. The writer
      thread's closing orders the segments written on the audio thread before
      these reads. Destruction on any thread once no block writes: it never
      waits for the disk (the writer thread completes and removes the
      temporary file, unless it was handed over or is to be kept
      (keepFileWhenAbandoned()), when its disk work returns).
*/
class TapeRecorderRenderer
{
public:
    static constexpr double maximumTakeSeconds = 1800.0;
    static constexpr int maximumSpeedSegments = 1 << 17;

    /** Merged takes longer than this are refused (a linear tape is 900 s). */
    static constexpr double maximumRenderSeconds = 960.0;

    TapeRecorderRenderer();
    ~TapeRecorderRenderer();

    /** Opens the temporary file; false when the pass's storage or file could not be had (the pass has failed then). */
    bool start (double sampleRate, int channels);

    /** Closes the pass to the audio thread and asks the writer thread to
        complete the temporary file once hasLetGo (optional) holds and no
        block writes. Never waits. */
    void requestStop (std::function<bool()> hasLetGo = {});

    /** Waits up to timeoutMs for the temporary file to be complete. */
    bool waitUntilStopped (int timeoutMs) { return capture.waitUntilClosed (timeoutMs); }

    /** Whether the temporary file is complete (never waits). Any thread but the audio thread. */
    bool isStopped() const noexcept { return capture.isClosed(); }

    /** requestStop(), then waits for the file (bounded); false when the pass failed. Not the message thread. */
    bool stop();

    /** The pass lost input or its file: it ended there, and keeps only what came before. */
    bool hasFailed() const noexcept { return capture.hasFailed() || startFailed.load(); }

    /** Input frames the stopped pass holds in its file (all of them, or those before a failure). */
    juce::int64 getKeptFrames() const noexcept { return capture.getKeptFrames(); }

    /** Input frames write() took: on the audio thread while it records, on any thread once stopped.
        Those a failure kept from the file are the difference to getKeptFrames(). */
    juce::int64 getTakenFrames() const noexcept { return inputFrames; }

    /** Why the pass failed, in a musician's words. Not the audio thread. */
    juce::String getFailureMessage() const;

    /** How write() copes with a writer that has fallen behind. */
    enum class WriterWait
    {
        never,       ///< real time: a block without room fails the pass
        untilWritten ///< offline: waits for the writer thread to make room (bounded), a stop asked for meanwhile included
    };

    /** Records one block at a tape speed (negative backwards) and tape position in seconds. False once full or failed. */
    bool write (const juce::AudioBuffer<float>& block, double speed, double position, bool stereoInput,
                WriterWait wait = WriterWait::never) noexcept;

    /** Records a jump of the tape to position (seconds). */
    void markJump (double position) noexcept;

    void clearLoopLength() noexcept { loopLength.store (0); }
    void setLoopLength (double seconds) noexcept;

    bool hasNoLoopLength() const noexcept { return loopLength.load() <= 0; }
    bool hasStereoInput() const noexcept { return stereoInputSeen.load(); }
    bool isFull() const noexcept { return full.load(); }
    double getSampleRate() const noexcept { return sampleRate; }
    int getLoopLength() const noexcept { return loopLength.load(); }
    int getChannelCount() const noexcept { return channelCount; }
    juce::File getTemporaryFile() const { return temporaryFile.file; }

    /** The stopped pass's file as it is handed over, with the process's hold
        on it (nullptr when the pass made no file or removed it, having kept
        nothing): whoever has the file holds it until it is removed or
        kept elsewhere. */
    struct ReleasedFile
    {
        juce::File file;
        std::shared_ptr<RecordingOwnership> hold;
    };

    /** Hands the stopped pass's file over to the caller, who then owns it:
        the renderer no longer deletes it. Render thread, once stopped. */
    ReleasedFile releaseTemporaryFile();

    /** The file stays where it is should the renderer go before it was
        handed over (keep false: it is removed then, as by default). Any
        thread but the audio thread. */
    void keepFileWhenAbandoned (bool keep = true) noexcept { temporaryFile.released.store (keep); }

    /** The pass failed only once it was closing (its last writes), after the take had ended. */
    bool failedAfterStop() const noexcept { return capture.failedWhileClosing(); }

    /** The tape position (seconds) of the first block the pass captured, or
        nullopt when it captured none. Once stopped. */
    std::optional<double> getFirstCapturedPosition() const;
    const CaptureWriter& getCaptureWriter() const noexcept { return capture; }

    std::vector<SpeedSegment> getSpeedSegments() const;
    const std::vector<TapeRangeList>& getRangeGroups() const noexcept { return rangeGroups; }

    /** The take without a loop; throws std::bad_alloc when it is too long to render. */
    RenderedTake renderLinearTake (const TakeRenderAbortCheck& shouldAbort = {});

    /** The take laid on one loop length; stores the plan's range groups. */
    juce::AudioBuffer<float> renderLoopedTake (const TakeRenderAbortCheck& shouldAbort = {});

private:
    bool addToSegments (int frames, double speed, double positionFrames, double tolerance) noexcept;
    int wrapToLoop (double frames) const noexcept;
    std::unique_ptr<juce::AudioFormatReader> openReader() const;

    /** The pass's temporary file (created and held by the writer thread),
        removed by the writer thread once the renderer went, unless handed
        over. */
    struct OwnedTemporaryFile
    {
        OwnedTemporaryFile();

        const juce::File file;
        std::atomic<bool> released{false};
    };

    OwnedTemporaryFile temporaryFile;
    CaptureWriter capture;
    std::atomic<bool> startFailed{false};
    juce::String startFailure;
    std::vector<SpeedSegment> speedSegments;
    std::vector<TapeRangeList> rangeGroups;
    double sampleRate = 44100.0;
    int channelCount = 2;
    std::atomic<int> loopLength{0};
    std::atomic<bool> stereoInputSeen{false};
    std::atomic<bool> full{false};
    juce::int64 inputFrames = 0;
    juce::int64 maximumInputFrames = 0;

    JUCE_DECLARE_NON_COPYABLE (TapeRecorderRenderer)
};
