#pragma once

#include "engine/PostedTrack.h"
#include "engine/recording/TakeFailure.h"
#include "engine/recording/TakeMerger.h"
#include "engine/recording/TapeSegmentTracker.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class RecordingFileWriter;
class RecordingOwnership;
class RecordingTakeFileAllocator;
class TakeCapture;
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
    on the transport's render thread, written to a take file by the
    transport's file writer, and only then made the clip on the message thread.
    A track made without a transport never records.

    Thread contract
    - Message thread: the session operations (prepareRecordingSession() ...
      stopOrDiscardRecordingSession()), applyRecordedTake(), the transport
      notifications and handleRequests() (the track's timer). They never wait
      for the disk or for the audio thread: a stopped pass is closed by its
      writer thread, once the audio thread let go of it, and the render
      thread sets the pass's job aside until then (a disk that holds one
      pass's file holds no other track's take). setRecordEnabled() and
      transportButtonStateChanged() from another thread, or from inside the
      processor's block on any thread, store the request and leave the work
      (making or ending passes allocates and touches the writer thread) to
      the message thread's next round. A round handles each request that was
      stored when it began once, however many came.
    - Audio thread: captureRecordInput() and markJump(). They use the current
      session, marked in use for the duration, and take no lock, allocate
      nothing and wake no thread; a session is never closed or destroyed
      while so marked. While the transport needs recording passes (Record
      armed, pending or running), every track holds a prepared session (made
      on the message thread before the transport may record), armed or not,
      so that a take starts at the block recording starts and a track armed
      from any thread captures from its next block. Only a track that
      captures input (armed, the transport recording, its pass not failed)
      captures or marks a jump, and a jump is marked only in a pass that
      captured; a pass begins with a block that moves the tape, and no block
      counts while the tape is held for a length-setting take's commit: a
      pass that never saw the tape move (a track not armed, a tape at rest or
      held) begins no take. A pass that is stopped while the transport
      records is replaced in one step by the next.
    - A pass whose file cannot be opened or written, or whose writer fell
      behind in real time, fails: the track captures nothing more (until it
      is armed again or the transport stops recording). The take keeps what
      reached the file before the failure, rendered up to the last good block;
      the failure is counted and told with how much was kept
      (TapeTrack::Listener::recordingFailed). A take that kept nothing makes
      no take file and leaves the clip as it was.
    - A take whose take file cannot be reserved or written, or that cannot
      be rendered (memory), keeps its recorded input: the pass's temporary
      file, its header made true to the frames on the disk, is moved beside
      the take files as "Take N.wav" when that works (left where it is
      otherwise) and becomes the clip as it was played in: from where it was
      recorded, up to where the tape first jumped while it captured (a later
      punch captured on into a held pass, a locate), the rest only in the
      file. The failure names where it is. One shorter than the shortest clip
      is removed; one whose header cannot be made true is kept whole but not
      taken. Either way the track keeps its clip, its settings and its
      location as they were.
    - Bounds: however fast a host toggles recording, the transport or the
      arming, a track keeps at most maximumWaitingPasses ended passes that are
      not let go (a dropped pass until the render thread destroyed it, a take
      until its outcome reached the message thread). At the bound, a pass
      that would end is held instead: an idle one stays, and a take goes on
      in its pass (a track that records again captures on into it, the gap
      marked as a jump, later input over earlier) and ends once a waiting pass
      is let go and the track no longer records, or at its next stop. Meanwhile
      the held pass captures nothing and the track is not recording a take
      (isRecordingTake()). A full pass always ends. No input that reached a
      pass is lost.
    - Input lost while it is lost: a block of an armed track that the
      transport records on a moving tape, and that no pass takes because the
      track's pass failed (or refused it as it failed) or no pass could be
      made, is counted by the audio thread (lost frames, and lost punches: a
      stretch of recording, from the track's punch-in to its punch-out, of
      which nothing was taken; a tape brought to rest meanwhile stays in the
      stretch), which raises the track's polled flag; so is what a pass had
      taken when its file turns out never to have opened. The message thread
      tells it at once as an ongoing TakeFailure (When::ongoing, not counted
      as a failed take), and again as it grows: at once for a new lost punch,
      at most every lossReportIntervalMs for seconds alone. A loss ends once
      the track no longer loses (the punch-out or STOP, the disarm, a pass
      that records again) and no block still counts on the state before.
      The outcome of the failed take that caused it is held back until then
      (its clip lands at once) and tells the loss once, whole, with what the
      pass had taken that never reached its file, in the ongoing reports'
      place (the same lossNumber). A loss whose pass ended while that outcome
      is still to come, once the track records again into a later pass (or
      a later pass failed in its turn), is told once more meanwhile, as one
      of a pass that ended (TakeFailure::passEnded), so that the track's
      words never say it is not recording while it records again; a loss that no take tells (no pass could
      be made) ends with a report of its own (When::inputLost). Not
      counted: blocks of an unarmed track, while the transport does not
      record or the tape does not move (held after a recording that set the
      tape's length, at rest), a block that meets a pass being replaced, and
      the blocks a full pass refuses before the next takes over.
    - A track's takes render one at a time, in the order they ended, each
      over the clip the one before left: the next is handed to the render
      thread once the outcome of the one before reached the message thread.
    - A load replaces (endTakesForLoad(), before a state or a patch changes
      the track's clip): the take being recorded ends there, even a pass
      held at the bound (one more may wait then, once per load), and the
      track's count of loads goes up. A take of a pass made before it is
      never placed: it renders on its own (no merge over a clip the load
      put there), its file stays (the take file, or the recorded input
      beside the take files) and its outcome is told as a take not placed,
      with where that file is; its end is announced with
      isLastTakeFromBeforeLoad() true, so that the listeners close what
      they opened for it and change nothing. The preview forgets it at once.
    - Render thread: the take render job (runTakeRenderJob(), run once the
      pass's file is complete) and the take file's reservation; file writer
      thread: the take file. Both own what they touch (the pass, its
      recorded input, the reservation); they reach the track only through
      posts that do nothing once it is gone, and the recorder only through
      its anchor, for a copy of the clip to merge over and its bookkeeping,
      never while they merge or wait for a disk. The pass's file is written by the
      process's "Audio Writer Thread" (CaptureWriter), never a thread of the
      pass's own (a second one only while a stalled disk holds the first in
      one pass's write).
    - Any thread: the flag setters and getters, getRecordedSegments() (not the
      audio thread), the render announcements (posted to the message thread).
    - A close keeps every take (closeTakes(), which the owner calls before it
      goes, on whichever thread destroys it, once the audio thread no longer
      runs it): the take being recorded ends as at STOP, and no take that is
      not whole in its take file is rendered any more. Each keeps its
      recorded input as a take not placed ("Take N.wav" beside the take
      files, keepPassAtClose()), once its pass's file is complete, on the
      render thread: the passes that ended and wait, a take whose render had
      not begun, and one whose render or take file sees the close (its
      take file, not whole, goes). Nothing of it waits for the disk: a
      thread held in one finishes on what it owns (LeavableThread). Where
      the recordings folder does not answer, the input stays in the
      temporary folder, held no longer (no track will play it: a later
      start's recovery brings it back); a capture is never removed at close.
*/
class TrackRecorder
{
public:
    /** The most ended passes of a track that are not let go yet. */
    static constexpr int maximumWaitingPasses = 3;

    /** The shortest time between two ongoing reports of lost input that only grew in seconds. */
    static constexpr juce::uint32 lossReportIntervalMs = 250;

    /** While one lives, no track can make a recording pass, as on a machine
        whose memory ran out: how tests reach that path. The program itself
        never makes one. Any thread. */
    class ScopedPassesOutOfMemory
    {
    public:
        ScopedPassesOutOfMemory();
        ~ScopedPassesOutOfMemory();

        ScopedPassesOutOfMemory (const ScopedPassesOutOfMemory&) = delete;
        ScopedPassesOutOfMemory& operator= (const ScopedPassesOutOfMemory&) = delete;
    };

    TrackRecorder (TapeTrack& track, TrackClipRenderer& clip, TrackSampleLoader& loader, TapeTransport* transport);
    ~TrackRecorder();

    TapeTransport* getTransport() const noexcept { return transport; }

    //==============================================================================
    void setRecordEnabled (bool armed);
    bool isRecordEnabled() const noexcept { return recordEnabled.load(); }
    void setRecordInputStereo (bool stereo) noexcept { recordInputStereo.store (stereo); }
    bool isRecordInputStereo() const noexcept { return recordInputStereo.load(); }
    /** Whether the record input the next blocks bring comes from an input
        the host gives (false: its bus is unavailable, the input is silence).
        Set by the track's owner before each block; any thread. */
    void setRecordInputAvailable (bool available) noexcept { recordInputAvailable.store (available); }
    void setWaitForRecordingWriter (bool shouldWait) noexcept { waitForRecordingWriter.store (shouldWait); }
    /** Whether the track's record input goes into a take: its current pass
        captured and its take has not ended. A take held past its end (at the
        bound of waiting passes) is running only while the track records into
        its pass again; otherwise the track plays, monitors and shows as one
        whose take ended. Any thread. */
    bool isRecordingTake() const noexcept;
    int getFailedTakeCount() const noexcept { return failedTakes.load(); }

    /** Ended passes of this track not let go yet (at most maximumWaitingPasses). Any thread. */
    int getWaitingPassCount() const noexcept;

    /** Whether the take whose end is being announced (recordingFinished)
        left audio on the track; false for one that kept nothing. Message thread. */
    bool didLastTakeKeepAudio() const noexcept { return lastTakeKeptAudio; }

    /** Whether the take whose end is being announced (recordingFinished) was
        recorded before a load replaced the track's clip: it was not placed,
        and its end changes nothing. Message thread. */
    bool isLastTakeFromBeforeLoad() const noexcept { return lastTakeFromBeforeLoad; }

    /** Whether the take whose end is being announced (recordingFinished)
        landed on the track having captured no block whose record input was
        available (setRecordInputAvailable()): it holds only silence from an
        input the host did not give. False for a take with any block of
        available input, one that kept nothing, failed or was not placed.
        Message thread. */
    bool didLastTakeHearOnlyUnavailableInput() const noexcept { return lastTakeOnlyUnavailableInput; }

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

    /** A state or a patch is about to replace the track's clip: the take
        being recorded ends now, a held one included, and no take of a pass
        made before this call is placed on the track (see the class notes).
        why: the cause, in a musician's words, that the takes not placed are
        told with ("the host loaded another state while it recorded"). */
    void endTakesForLoad (const juce::String& why);

    /** A take that failed on its way comes with the failure (told with the
        length of the clip it left). sourceStart: where in the sample the clip
        starts. hold: the hold on a recorded input kept where it lies,
        handed with the take's audio to the loader, which keeps it while a
        track plays file (TrackSampleLoader::setLoadedSample()); let go of
        when the take is not placed or brings no audio. */
    void applyRecordedTake (std::shared_ptr<juce::AudioBuffer<float>> audio, double sampleRate, const juce::File& file,
                            int takeNumber, float startSeconds, float endSeconds,
                            const TakeFailure& failure = {}, float sourceStart = 0.0f,
                            std::shared_ptr<RecordingOwnership> hold = {});

    void notifyRecordingRenderStarted();
    void notifyRecordingRenderFinished();

    /** The track goes: ends the take being recorded and keeps every take
        not whole in its take file (see the class notes); no render reaches
        the track afterwards. Never waits for a disk or a render. On the
        thread that destroys the track, before it goes. */
    void closeTakes();

    std::vector<TapeSegment> getRecordedSegments() const;

    //==============================================================================
    // Audio thread

    /** Feeds the record input of this block (channels 0 and 1) to the current pass. */
    void captureRecordInput (const juce::AudioBuffer<float>& input) noexcept;

    /** The tape was moved while recording: the pass of a track that records marks the jump. */
    void markJump (float position) noexcept;

private:
    struct RecordingAnchor;

    /** The session the audio thread is using; shared with the writer threads that close passes. */
    struct AudioUse
    {
        std::atomic<TapeRecordingSession*> session{nullptr};
    };

    bool canWorkHere() const noexcept;
    bool capturesInput() const noexcept;
    void captureBlock (const juce::AudioBuffer<float>& input) noexcept;
    void tallyInput (int frames, bool kept) noexcept;
    void meetPassFailure (TapeRecordingSession& session) noexcept;
    bool isLosingInput() const noexcept;
    void reviewInputLoss();
    void absorbInputLoss();
    void endInputLosses (bool settled);
    void tellGrownLosses();
    void takeOutcome (const TakeFailure& failure);
    void reportLoss (const TakeFailure& report);
    TapeRecordingSession* acquireSession() noexcept;
    void releaseSession() noexcept;
    void fixLoopLength (TapeRecordingSession&) noexcept;
    void updateSessionForArming();
    std::shared_ptr<TapeRecordingSession> makeSession();
    std::shared_ptr<TapeRecordingSession> replaceCurrentSession (std::shared_ptr<TapeRecordingSession> next);
    void closeSession (TapeRecordingSession& session);
    void dropSession (std::shared_ptr<TapeRecordingSession> session);
    void startTakeRender (std::shared_ptr<TapeRecordingSession> session);
    void renderTake (std::shared_ptr<TapeRecordingSession> session);
    void takeLetGo();
    bool mustHoldPass (const TapeRecordingSession& session) const noexcept;
    void settleHeldPass();
    void removeSession (const std::shared_ptr<TapeRecordingSession>& session);
    /** What a take's render job holds: nothing of the track's but through the anchor. */
    struct TakeJob
    {
        std::shared_ptr<RecordingAnchor> anchor;
        std::shared_ptr<TapeRecordingSession> session;
        std::shared_ptr<RecordingTakeFileAllocator> allocator;
        std::function<bool (std::function<void()>)> postToFileWriter; // false once the writer went
        std::function<bool()> shouldAbortWriting;                     // the file writer goes
        std::function<bool()> renderThreadStops;
        PostedTrack self;

        /** The track or the transport goes: the take is kept, not rendered. */
        bool closing() const;
    };

    void keepPassOnRenderThread (std::shared_ptr<TapeRecordingSession> session);
    static void runTakeRenderJob (const TakeJob& job);
    static void keepPassAtClose (const std::shared_ptr<TapeRecordingSession>& session, RecordingTakeFileAllocator& allocator);
    void recordedTakeFailed (bool renderStarted, const TakeFailure& failure);
    static void postTakeFailure (const PostedTrack& self, bool renderStarted, const TakeFailure& failure);
    static void postRenderStarted (const PostedTrack& self);

    /** Whether the kept input is read back for the track (not at a close: nothing places it). */
    enum class ReadBack
    {
        forTrack,
        no
    };

    static void keepCaptureBesideTakes (TakeCapture& capture, TakeFileReservation& reservation, RecordingTakeFileAllocator& allocator,
                                        PostedTrack self, const TakeFailure& failure, double loopSeconds, ReadBack readBack);
    static void keepCaptureAsTake (TakeCapture& capture, const juce::File& destination, PostedTrack self,
                                   TakeFailure failure, double loopSeconds, ReadBack readBack);
    void announceFailure (const TakeFailure& failure);
    bool isFromBeforeLoad (const TapeRecordingSession& session) const noexcept;
    void tellTakeNotPlaced (const juce::File& file, const TakeFailure& failure, bool renderStarted);

    TapeTrack& track;
    TrackClipRenderer& clip;
    TrackSampleLoader& loader;
    TapeTransport* const transport = nullptr;

    std::shared_ptr<RecordingTakeFileAllocator> takeAllocator;
    std::shared_ptr<RecordingAnchor> recordingAnchor;
    std::shared_ptr<AudioUse> audioUse;
    std::atomic<TapeRecordingSession*> currentSession{nullptr};
    std::atomic<TapeRecordingSession*> capturingSession{nullptr}; // set by the audio thread as a pass captures
    std::vector<std::shared_ptr<TapeRecordingSession>> sessions;
    mutable juce::SpinLock sessionListLock;
    std::deque<std::shared_ptr<TapeRecordingSession>> stoppedTakes; // message thread: ended, waiting for the track's render
    bool takeInRender = false;                                      // message thread: a take's render started, its outcome is not in
    bool passHeld = false;                                          // message thread: the current pass should have ended (bound reached)
    std::atomic<bool> takeHeld{false};                              // the current pass's take should have ended (bound reached)
    bool takeBegun = false;
    bool lastTakeKeptAudio = false;            // message thread
    bool lastTakeOnlyUnavailableInput = false; // message thread
    bool renderingHeardAvailableInput = true;  // message thread: of the pass whose take is in render

    // Loads (endTakesForLoad()).
    bool lastTakeFromBeforeLoad = false;         // message thread
    std::atomic<juce::uint32> loadGeneration{0}; // loads that replaced the clip (message thread writes; the render thread reads)
    juce::uint32 renderingGeneration = 0;        // message thread: of the pass whose take is in render
    juce::String notPlacedReason;                // message thread: why a take from before the last load is not placed
    std::atomic<bool> recordEnabled{false}, recordInputStereo{true}, recordInputAvailable{true};
    std::atomic<bool> armingUpdatePending{false}, buttonStateUpdatePending{false};
    std::atomic<bool> captureStopRequested{false};
    std::atomic<bool> waitForRecordingWriter{false};
    std::atomic<int> failedTakes{0};
    std::atomic<bool> passFailed{false}; // this track's pass failed: no capture until re-armed or the next pass
    juce::int64 blockCounter = 0;        // audio thread: blocks seen by captureRecordInput()
    juce::int64 lastKeptBlock = -1;      // audio thread: the last block a pass took

    // Lost input (see the class notes). The audio thread counts; the
    // message thread divides the count into losses and tells them.
    std::atomic<bool> passUnavailable{false}; // the transport needs a pass and none could be made
    std::atomic<bool> losingInput{false};     // the last block due to be recorded was lost
    std::atomic<bool> countingBlock{false};   // the audio thread is capturing and counting a block
    std::atomic<juce::int64> lostFrames{0};   // all ever lost (only grows)
    std::atomic<int> lostPunches{0};
    std::atomic<int> failedPass{0};                // the serial of the pass whose failure set passFailed
    std::atomic<int> lossCause{0};                 // of the last lost block: failedPass, or 0 with no pass
    bool stretchKept = false, stretchLost = false; // audio thread: of the current stretch of recording
    juce::int64 lostAtFailure = 0;                 // audio thread: taken by a pass whose file never opened

    /** One loss of the track (message thread): the input lost because one
        pass failed (cause: its serial) or while no pass could be made (0). */
    struct Loss
    {
        int number = 0, cause = 0;
        juce::int64 frames = 0;
        int punches = 0;
        bool ended = false;
        bool passOver = false;     // its pass ended, and the track recorded again since (or a later pass failed)
        bool toldPassOver = false; // told last as a loss of a pass that was over
        juce::String reason;
        juce::int64 toldFrames = 0;
        int toldPunches = 0;
        juce::uint32 toldAt = 0;
    };

    std::vector<Loss> losses;              // message thread: at most one going on
    std::vector<TakeFailure> heldOutcomes; // message thread: failed takes whose loss goes on
    juce::int64 accountedFrames = 0;       // message thread: the figures given to losses
    int accountedPunches = 0;
    int lossNumber = 0;      // message thread: the track's last loss
    int passesMade = 0;      // message thread: the serial of the last pass made
    int lastOutcomePass = 0; // message thread: the newest pass whose take's outcome came
    juce::String lossReason; // message thread: why the track's pass failed

    JUCE_DECLARE_NON_COPYABLE (TrackRecorder)
};

/** What a take render reaches the recorder through. A render holds the lock
    only for a moment (to copy the clip it merges over, for the list of
    passes), never while it merges or waits for a disk; closeTakes() raises closing (so
    that a render stops at its next check) and then clears recorder under the
    lock. retiredPasses counts the passes the track ended that are not let
    go yet: a dropped one until the render thread destroyed it, a take until
    its outcome reached the message thread. */
struct TrackRecorder::RecordingAnchor
{
    juce::CriticalSection lock;
    TrackRecorder* recorder = nullptr;
    std::atomic<bool> closing{false};
    std::atomic<int> retiredPasses{0};

    /** A dropped pass is gone (render thread): the track looks at a pass it held back. */
    void dropEnded();

    /** Runs work (TrackRecorder&) under the lock while the recorder is there; false once it went. */
    template <typename Work>
    bool withRecorder (Work&& work)
    {
        const juce::ScopedLock sl (lock);

        if (recorder == nullptr)
            return false;

        work (*recorder);
        return true;
    }
};
