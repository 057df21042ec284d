#pragma once

#include "engine/TakeMerger.h"
#include "engine/TapeSegmentTracker.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

class RecordingFileWriter;
class RecordingTakeFileAllocator;
class TakeFileReservation;
class TapeTrack;
class TapeTransport;
class TrackClipRenderer;
class TrackSampleLoader;
struct TapeRecordingSession;

/**
    The recorder of one track: its arming, its recording passes (sessions)
    from the armed transport's record-pending state to the hand-over of a
    rendered take, and the count of takes that failed. A pass captures the
    record input; when it stops, its take is merged over the clip (TakeMerger)
    on the transport's render thread, written to a reserved take file by the
    transport's file writer, and only then made the clip on the message thread.
    A track made without a transport never records.

    Thread contract
    - Message thread: the session operations (prepareRecordingSession() ...
      stopOrDiscardRecordingSession()), applyRecordedTake(), the transport
      notifications and handleRequests() (the track's timer).
      setRecordEnabled() and transportButtonStateChanged() from another thread
      store the request and leave the work to the message thread.
    - Audio thread: captureRecordInput() and markJump(). They use the current
      session, marked in use for the duration, and take no lock, allocate
      nothing and wake no thread; a session is never destroyed while so
      marked. While the transport has recording pending or running, every
      track holds a prepared session (made on the message thread), armed or
      not, so that a track armed from any thread captures from its next block.
    - A pass whose file cannot be opened or written, or whose writer fell
      behind in real time, fails: the track captures nothing more in that
      pass (until it is armed again), no take file is made, the clip stays,
      the failure is counted and told (TapeTrack::Listener::recordingFailed).
    - Render thread: the take render job (runTakeRenderJob()); file writer
      thread: the take file. Both reach the track only through posts that do
      nothing once it is gone.
    - Any thread: the flag setters and getters, getRecordedSegments() (not the
      audio thread), the render announcements (posted to the message thread).
    - The owner calls abandonTakeRenders() before it goes: a running render
      stops at its next check and the owner waits for it to let go.
*/
class TrackRecorder
{
public:
    TrackRecorder (TapeTrack& track, TrackClipRenderer& clip, TrackSampleLoader& loader, TapeTransport* transport);
    ~TrackRecorder();

    TapeTransport* getTransport() const noexcept { return transport; }

    //==============================================================================
    void setRecordEnabled (bool armed);
    bool isRecordEnabled() const noexcept { return recordEnabled.load(); }
    void setRecordInputStereo (bool stereo) noexcept { recordInputStereo.store (stereo); }
    bool isRecordInputStereo() const noexcept { return recordInputStereo.load(); }
    void setWaitForRecordingWriter (bool shouldWait) noexcept { waitForRecordingWriter.store (shouldWait); }
    bool isRecordingTake() const noexcept { return takeCapturing.load(); }
    int getFailedTakeCount() const noexcept { return failedTakes.load(); }

    //==============================================================================
    // Message thread
    void transportButtonStateChanged();
    void recordingStateChanged (bool recording);
    void handleRequests();

    void prepareRecordingSession();
    void beginRecordingTake();
    void discardRecordingSession();
    void stopRecording();
    void stopOrDiscardRecordingSession();

    void applyRecordedTake (std::shared_ptr<juce::AudioBuffer<float>> audio, double sampleRate, const juce::File& file,
                            int takeNumber, float startSeconds, float endSeconds);

    void notifyRecordingRenderStarted();
    void notifyRecordingRenderFinished();

    /** Stops running take renders and cuts them off the track. Message thread, before the track goes. */
    void abandonTakeRenders();

    std::vector<TapeSegment> getRecordedSegments() const;

    //==============================================================================
    // Audio thread

    /** Feeds the record input of this block (channels 0 and 1) to the current pass. */
    void captureRecordInput (const juce::AudioBuffer<float>& input) noexcept;

    /** The tape was moved while recording: the pass marks the jump. */
    void markJump (float position) noexcept;

private:
    struct RecordingAnchor;

    TapeRecordingSession* acquireSession() noexcept;
    void releaseSession() noexcept;
    void fixLoopLength (TapeRecordingSession&) noexcept;
    void updateSessionForArming();
    std::shared_ptr<TapeRecordingSession> detachCurrentSession();
    void startTakeRender (std::shared_ptr<TapeRecordingSession> session);
    void removeSession (const std::shared_ptr<TapeRecordingSession>& session);
    void runTakeRenderJob (const std::shared_ptr<TapeRecordingSession>& session,
                           const std::shared_ptr<TakeFileReservation>& reservation,
                           RecordingFileWriter& fileWriter, juce::WeakReference<TapeTrack> self,
                           const std::function<bool()>& shouldAbort);
    void recordedTakeFailed (bool renderStarted, const juce::String& reason);

    TapeTrack& track;
    TrackClipRenderer& clip;
    TrackSampleLoader& loader;
    TapeTransport* const transport = nullptr;

    std::shared_ptr<RecordingTakeFileAllocator> takeAllocator;
    std::shared_ptr<RecordingAnchor> recordingAnchor;
    std::atomic<TapeRecordingSession*> currentSession{nullptr};
    std::atomic<TapeRecordingSession*> sessionInUse{nullptr}; // set by the audio thread while it uses a session
    std::vector<std::shared_ptr<TapeRecordingSession>> sessions;
    mutable juce::SpinLock sessionListLock;
    bool takeBegun = false;
    std::atomic<bool> recordEnabled{false}, recordInputStereo{true};
    std::atomic<bool> takeCapturing{false}; // set by a recording pass once it captures
    std::atomic<bool> armingUpdatePending{false}, buttonStateUpdatePending{false};
    std::atomic<bool> captureStopRequested{false};
    std::atomic<bool> waitForRecordingWriter{false};
    std::atomic<int> failedTakes{0};
    std::atomic<bool> passFailed{false}; // this track's pass failed: no capture until re-armed or the next pass
    juce::int64 blockCounter = 0;        // audio thread: blocks seen by captureRecordInput()

    JUCE_DECLARE_NON_COPYABLE (TrackRecorder)
};
