#pragma once

#include "engine/TakeRenderPlan.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <vector>

/**
    Captures one recording pass of a track and renders it back into tape
    audio.

    While recording, every block of raw input goes to a temporary 16-bit WAV
    file (through a threaded writer drained by this renderer's own "Audio
    Writer Thread") and is counted in the speed segments: the tape speed,
    direction and position at which it passed the head. Rendering reads the
    file back and lays the input on the tape (see TakeRenderPlan).

    Bounds: a pass holds at most maximumTakeSeconds of input and
    maximumSpeedSegments segments; the storage is reserved by start(), never
    on the audio thread. Once either bound is reached the pass is full: write()
    returns false and keeps nothing more, so that the owner can stop the take.

    Thread contract
    - Message thread: construction, start(), stop(), destruction.
    - Audio thread: write(), markJump(), clearLoopLength(), setLoopLength().
      They take no lock: write() announces its use of the writer in an
      atomic flag, and stop() withdraws the writer and waits for a block
      still using it before it completes the file. In real time a block the writer has no
      room for is dropped and counted, never waited for; offline (the host
      renders faster than real time and waits for the plug-in anyway) write()
      waits for the writer thread to make room, for at most
      maximumWriterWaitMs per block.
    - Render thread: renderLinearTake(), renderLoopedTake() and the getters,
      after stop() and after the audio thread has let go of the pass (the
      owner hands the pass over through a lock, which orders the segments
      written on the audio thread before these reads).
*/
class TapeRecorderRenderer
{
public:
    static constexpr int writerBufferFrames = 32768;
    static constexpr double maximumTakeSeconds = 1800.0;
    static constexpr int maximumSpeedSegments = 1 << 17;

    /** Merged takes longer than this are refused (a linear tape is 900 s). */
    static constexpr double maximumRenderSeconds = 960.0;

    /** The longest an offline write() waits for the writer thread. */
    static constexpr int maximumWriterWaitMs = 10000;

    TapeRecorderRenderer();
    ~TapeRecorderRenderer();

    /** Opens the temporary file; false when the pass's storage could not be had (nothing is recorded then). */
    bool start (double sampleRate, int channels);

    /** Detaches the writer and completes the temporary file. */
    void stop();

    /** How write() copes with a writer that has fallen behind. */
    enum class WriterWait
    {
        never,       ///< real time: the block is dropped and counted (getDroppedBlocks)
        untilWritten ///< offline: waits for the writer thread to make room (bounded)
    };

    /** Records one block at a tape speed (negative backwards) and tape position in seconds. False once full. */
    bool write (const juce::AudioBuffer<float>& block, double speed, double position, bool stereoInput,
                WriterWait wait = WriterWait::never) noexcept;

    /** Blocks that never reached the file; a take with any is not whole. */
    int getDroppedBlocks() const noexcept { return droppedBlocks.load(); }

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
    juce::File getTemporaryFile() const { return temporaryFile.getFile(); }
    const juce::Thread& getWriterThread() const noexcept { return writerThread; }
    juce::TimeSliceThread& getWriterThread() noexcept { return writerThread; }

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

    juce::TimeSliceThread writerThread{"Audio Writer Thread"};
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> ownedWriter;
    std::atomic<juce::AudioFormatWriter::ThreadedWriter*> activeWriter{nullptr};
    std::atomic<bool> writerInUse{false};
    std::vector<SpeedSegment> speedSegments;
    std::vector<TapeRangeList> rangeGroups;
    juce::TemporaryFile temporaryFile{".wav"};
    double sampleRate = 44100.0;
    int channelCount = 2;
    std::atomic<int> loopLength{0};
    std::atomic<bool> stereoInputSeen{false};
    std::atomic<bool> full{false};
    std::atomic<int> droppedBlocks{0};
    juce::int64 inputFrames = 0;
    juce::int64 maximumInputFrames = 0;

    JUCE_DECLARE_NON_COPYABLE (TapeRecorderRenderer)
};
