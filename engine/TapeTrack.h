#pragma once

#include "common/LevelMeter.h"
#include "engine/AudioHandOver.h"
#include "engine/Biquad.h"
#include "engine/ChannelStrip.h"
#include "engine/ClipState.h"
#include "engine/ClipVoice.h"
#include "engine/PolledAsyncUpdater.h"
#include "engine/SampleLocation.h"
#include "engine/SampleReader.h"
#include "engine/Saturator.h"
#include "engine/TapeBlockState.h"
#include "engine/TapeChain.h"
#include "engine/TapeSegmentTracker.h"
#include "engine/TapeTransport.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class RecordingTakeFileAllocator;
class TakeFileReservation;
class TapeRecorderRenderer;
struct TapeRecordingSession;

/**
    One of the four tape tracks: its clip (which sample, where on the tape it
    sounds, how it loops and fades, its pitch and direction), the decoded
    sample, its tape chain (TapeChain) and channel strip (ChannelStrip), the
    input monitoring, the meters and the recorder.

    Thread contract
    - Audio thread: process(), processTracks(), tapePositionJumped(). No allocation and no
      lock but the short section that guards the current recording.
    - Any thread: the channel-strip setters (they store atomics that process()
      picks up at the start of the next block) and the flag getters.
    - Message thread: setClip() and the clip setters, the clip getters,
      loadSample(), clearSample(), the listener set and every listener
      notification.
    - The clip reaches the audio thread whole: every edit builds a new
      PlayedClip (times, fades, the SampleReader with sample, loop region,
      pitch and direction) on the message thread and publishes it through an
      AudioHandOver, which the audio thread takes at the start of its next
      block; the clips it lets go of are freed on the message thread. The
      message thread's own copy answers the getters; other threads take a
      copy of it with getPlayedClip() (under a lock the audio thread never
      takes). Announcements raised on
      the audio thread set atomic flags that a message-thread timer picks up
      (PolledAsyncUpdater), so the audio thread never posts; those raised on
      the loader and render threads are posted to the message thread and do
      nothing once the track is gone.
    - Loader thread ("Loader " + track number): decodes samples; see LoaderThread.
    - Recording (TapeTrackRecording.cpp): the session operations run on the
      message thread (arming from another thread stores the flag and hands
      the session work to the message thread). The audio thread captures into
      the current session and marks it in use for the duration, and a session
      is never destroyed while so marked. Takes render on the transport's
      render thread (TapeTrackTakeRender.cpp) and are written by its file
      writer before the message thread applies them; a track being destroyed
      abandons its running render and waits for it to let go.
    - A decoded sample goes from the loader to the message thread, which puts
      it into the clip (resetting the clip to it when asked) and publishes the
      clip; the audio thread never frees a sample.
    - prepare() where the host prepares the processor (not concurrently with process()).
*/
class TapeTrack : public TapeTransport::Listener,
                  private PolledAsyncUpdater
{
public:
    using SampleData = ::SampleData;
    class LoaderThread;

    enum class OwnOutput
    {
        off,
        on
    };

    /** Notifications of a track; every operation has an empty default. Message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void sampleLoadingStarted (TapeTrack&, const juce::String& /*displayName*/) {}
        virtual void sampleLoaded (TapeTrack&, bool /*resetClipOnLoad*/, bool /*sampleSwapped*/) {}
        virtual void sampleLoadingFailed (TapeTrack&, const juce::String& /*displayName*/) {}
        virtual void reversedChanged (TapeTrack&, bool /*reversed*/) {}
        virtual void clipDataChanged (TapeTrack&) {}
        virtual void recordingFinished (TapeTrack&) {}
        virtual void displayNameChanged (TapeTrack&) {}
        virtual void recordingStarted (TapeTrack&) {}
        virtual void recordEnabledChanged (TapeTrack&, bool /*armed*/) {}
        virtual void recordingRenderStarted (TapeTrack&) {}
        virtual void recordingRenderFinished (TapeTrack&) {}
    };

    static constexpr int blockSize = 32;

    explicit TapeTrack (int trackNumber);

    /** A track that records: listens to the transport (which must outlive it) and uses its job threads. */
    TapeTrack (int trackNumber, TapeTransport& transport);
    ~TapeTrack() override;

    void prepare (double sampleRate);

    /**
        Renders one 32-sample block. On entry channels 0 and 1 of block hold the
        record input (silent when the track is not armed); on return they hold
        the track's output, channels 2 and 3 the own-output signal (silent
        unless ownOutput is on). The sends are added to the two 2-channel buses.
    */
    void process (juce::AudioBuffer<float>& block,
                  juce::AudioBuffer<float>& reverbSend,
                  juce::AudioBuffer<float>& delaySend,
                  OwnOutput ownOutput,
                  const TapeBlockState& tape) noexcept;

    /**
        Renders one block of up to four tracks as process() does for each; the
        stages that are the same for every track run for all of them at once.
        The tracks add their sends in the order given.
    */
    static void processTracks (TapeTrack* const* tracks, juce::AudioBuffer<float>* const* blocks,
                               const OwnOutput* ownOutputs, int count,
                               juce::AudioBuffer<float>& reverbSend,
                               juce::AudioBuffer<float>& delaySend,
                               const TapeBlockState& tape) noexcept;

    void addListener (Listener*);
    void removeListener (Listener*);

    //==============================================================================
    // Channel strip (any thread; values already converted by the parameter dispatch)
    void setLevel (float gain) noexcept { strip.setLevel (gain); }
    void setPan (float newPan) noexcept { strip.setPan (newPan); }
    void setDrive (float drive) noexcept;
    void setHighEq (float decibels) noexcept { strip.setHighEq (decibels); }
    void setLowEq (float decibels) noexcept { strip.setLowEq (decibels); }
    void setReverbSend (float gain) noexcept { strip.setReverbSend (gain); }
    void setDelaySend (float gain) noexcept { strip.setDelaySend (gain); }
    void setMute (bool shouldMute) noexcept { strip.setMute (shouldMute); }
    void setSolo (bool shouldSolo) noexcept { strip.setSolo (shouldSolo); }
    void setRecordInputStereo (bool stereo) noexcept { recordInputStereo.store (stereo); }
    void setResetClipOnLoad (bool shouldReset) noexcept { resetClipOnLoad.store (shouldReset); }

    /** Whether a silent block of a stopped tape is skipped (the default) or
        rendered through every stage. Before processing starts. */
    void setSkipsSilence (bool shouldSkip) noexcept { skipsSilence.store (shouldSkip); }

    /** Offline rendering (any thread): the capture waits for the take writer
        instead of dropping what it cannot keep up with. */
    void setWaitForRecordingWriter (bool shouldWait) noexcept { waitForRecordingWriter.store (shouldWait); }
    void setRecordEnabled (bool armed);

    //==============================================================================
    /**
        What the audio thread plays a clip from, as one value: the window on
        the tape (start, end, offset in seconds of tape), the fades, the loop
        region as the clip holds it, and the sample reader (the sample, its
        loop region, the pitch and the direction).
    */
    struct PlayedClip
    {
        float start = 0.0f, end = 0.0f, offset = 0.0f;
        float sourceLoopStart = 0.0f, sourceLoopEnd = 0.0f;
        float fadeIn = 0.0f, fadeOut = 0.0f, fadeInCurve = 0.5f, fadeOutCurve = 0.5f;
        SampleReader reader;
        int transitionSerial = 0; // counts the edits that move the read position
    };

    //==============================================================================
    // Clip (message thread). Non-finite values are replaced and times bounded
    // before the audio thread can see them.

    /** Takes every clip field of clip at once (the location and the name are
        loaded and set on their own): the audio thread never plays half of it. */
    void setClip (const ClipState& clip);

    /** The clip as the track holds it, with its location and name override. */
    ClipState getClip() const;

    /** A copy of the clip the message thread published last. Any thread but the audio thread. */
    PlayedClip getPlayedClip() const;

    /** While one lives, the clip setters change the track's clip (its getters
        read the new values at once) but hand it to the audio thread only when
        the outermost one ends: several setters make one whole edit. Message
        thread. */
    class ClipEditScope
    {
    public:
        explicit ClipEditScope (TapeTrack& t)
            : track (t)
        {
            ++track.clipEditDepth;
        }
        ~ClipEditScope()
        {
            if (--track.clipEditDepth == 0)
                track.publishHeldClip();
        }
        ClipEditScope (const ClipEditScope&) = delete;
        ClipEditScope& operator= (const ClipEditScope&) = delete;

    private:
        TapeTrack& track;
    };

    void setStart (float seconds);
    void setEnd (float seconds);
    void setOffset (float seconds);
    void setSourceLoopStart (float seconds);
    void setSourceLoopEnd (float seconds);
    void setFadeIn (float seconds);
    void setFadeOut (float seconds);
    void setFadeInCurve (float curve);
    void setFadeOutCurve (float curve);
    void setPitch (float pitch);
    void setReversed (bool reversed);
    void setDisplayNameOverride (std::optional<juce::String> name);
    void refreshLocationDisplayName();

    //==============================================================================
    int getTrackNumber() const noexcept { return trackNumber; }
    const SampleLocation& getLocation() const noexcept { return location; }
    juce::String getLocationDisplayName() const { return locationDisplayName; }
    juce::String getDisplayName() const { return displayNameOverride.value_or (locationDisplayName); }
    std::optional<juce::String> getDisplayNameOverride() const { return displayNameOverride; }

    // The clip as the message thread holds it (message thread).
    float getStart() const noexcept { return messageClip.start; }
    float getEnd() const noexcept { return messageClip.end; }
    float getOffset() const noexcept { return messageClip.offset; }
    float getSourceLoopStart() const noexcept { return messageClip.sourceLoopStart; }
    float getSourceLoopEnd() const noexcept { return messageClip.sourceLoopEnd; }
    float getFadeIn() const noexcept { return messageClip.fadeIn; }
    float getFadeOut() const noexcept { return messageClip.fadeOut; }
    float getFadeInCurve() const noexcept { return messageClip.fadeInCurve; }
    float getFadeOutCurve() const noexcept { return messageClip.fadeOutCurve; }
    bool isReversed() const noexcept { return messageClip.reader.isReversed(); }
    float getPitch() const noexcept { return messageClip.reader.getPitch(); }
    double getSampleRate() const noexcept { return messageClip.reader.getSampleRate(); }
    float getPlaybackDuration() const noexcept { return messageClip.reader.getPlaybackDuration(); }
    float getSampleLengthInSeconds() const noexcept { return messageClip.reader.getLengthInSeconds(); }

    bool isLoading() const noexcept { return loading.load(); }
    /** The number of the newest load request (counts every loadSample call). */
    int getLoadGeneration() const noexcept { return loadGeneration.load(); }
    /** The load request whose sample is in use (0 for none or an empty sample). */
    int getSampleLoadGeneration() const;
    bool isSampleMissing() const noexcept { return sampleMissing.load(); }
    bool isRecordEnabled() const noexcept { return recordEnabled.load(); }
    bool isSolo() const noexcept { return strip.isSolo(); }
    bool isRecordingTake() const noexcept { return takeCapturing.load(); }

    /** Takes that ended without becoming the clip (no take file, a failed
        render or write, or audio lost while capturing); each one is also
        announced by recordingFinished with the clip unchanged. */
    int getFailedTakeCount() const noexcept { return failedTakes.load(); }

    LevelMeter& getDriveMeter() noexcept { return driveMeter; }
    LevelMeter& getLevelMeter() noexcept { return levelMeter; }

    /** One-channel copy of the sample (mean of its channels), reversed with the clip. Any thread but the audio thread. */
    juce::AudioBuffer<float> getMonoSampleCopy() const;

    //==============================================================================
    /** The tape was moved (audio thread): the clip restarts there with a 5 ms crossfade. */
    void tapePositionJumped (float position) noexcept override;

    //==============================================================================
    // Recording (see TapeTrackRecording.cpp and TapeTrackTakeRender.cpp)

    /** The merged clip audio of a rendered take, placed on the tape. */
    struct MergedTake
    {
        std::shared_ptr<juce::AudioBuffer<float>> audio;
        double sampleRate = 44100.0;
        float startSeconds = 0.0f;
        float endSeconds = 0.0f;
    };

    // TapeTransport::Listener (message thread; other threads are handed over).
    void transportButtonStateChanged() override;
    void recordingStateChanged (bool recording) override;

    void prepareRecordingSession();
    void beginRecordingTake();
    void discardRecordingSession();
    void stopRecording();
    void stopOrDiscardRecordingSession();

    /** Makes a written take the clip (message thread). */
    void applyRecordedTake (std::shared_ptr<juce::AudioBuffer<float>> audio, double sampleRate, const juce::File& file,
                            int takeNumber, float startSeconds, float endSeconds);

    void notifyRecordingRenderStarted();
    void notifyRecordingRenderFinished();

    /** The preview of every session of this track, its stretches numbered
        across the passes; empty while the session list is being changed. */
    std::vector<TapeSegment> getRecordedSegments() const;

    /** Merges a stopped pass over the clip (render thread; throws std::bad_alloc when memory cannot be had).
        Nothing when the pass lost input while capturing. */
    std::optional<MergedTake> mergeRecordedTake (TapeRecorderRenderer& renderer, const std::function<bool()>& shouldAbort);

    //==============================================================================
    // Sample loading (see TapeTrackLoading.cpp)

    /** Hands a sample stream (possibly empty) for location to the loader. Message thread. */
    void loadSample (std::unique_ptr<juce::InputStream>& stream, const SampleLocation& location);

    /** Empties the clip's sample. Message thread. */
    void clearSample();

    /** Checks a decoded sample and puts a copy into the clip (at once on the
        message thread, from the next timer round when called elsewhere). Not the audio thread. */
    void setLoadedSample (const juce::AudioBuffer<float>& buffer, double sampleRate);

    /** Announces a loaded sample on the message thread (posts itself there from other threads). */
    void clipLoaded (bool sampleSwapped, bool alreadyApplied);

    /** Announces a failed load on the message thread (posts itself there from other threads). */
    void sampleLoadingFailed();

    //==============================================================================
    // Clip rendering (see TapeTrackRender.cpp)

    /**
        Multiplies buffer by the clip envelope at the voice's tape time and advances it.
        With the tape length given, a clip that covers the whole loop holds its
        edge gain beyond its window, so that the read heads crossfading at the
        loop seam (which overshoot the window by up to 5 ms) stay audible.
    */
    static void applyClipEnvelope (const PlayedClip& clip, juce::AudioBuffer<float>& buffer, ClipVoice& voice, double speed,
                                   double sampleRate, float tapeLength = 0.0f) noexcept;

    /**
        Renders the clip as laid on the whole tape loop (tapeLength seconds) into
        tape, whose frame count is the loop length at sampleRate, at unity speed.
        Uses read heads of its own; safe beside the audio thread (not on it).
    */
    void renderClipImage (juce::AudioBuffer<float>& tape, double sampleRate, float tapeLength) const;

    /** The reader of the clip as the message thread holds it (message thread). */
    const SampleReader& getSampleReader() const noexcept { return messageClip.reader; }

private:
    friend class LoaderThread;

    struct GainRamp
    {
        float current = 0.0f;
        float target = 0.0f;
        int length = 1;
        int remaining = 0;

        void advance (float newTarget, int numSamples, float& startValue, float& endValue) noexcept;
    };

    /** What one block of this track does, decided at its start. */
    struct BlockPlan
    {
        bool skipped = false;
        bool clipRendered = false;
        bool sampleMono = true;
        bool stereoInput = true;
        float playbackA = 0.0f, playbackB = 0.0f, monitorA = 0.0f, monitorB = 0.0f;

        bool playbackActive() const noexcept { return playbackA != 0.0f || playbackB != 0.0f; }
        bool monitorActive() const noexcept { return monitorA != 0.0f || monitorB != 0.0f; }
    };

    //==============================================================================
    void handleAsyncUpdate() override;
    void takePublishedClip() noexcept;
    void applyLoadedSample();
    void handOverSample (std::shared_ptr<SampleData> data);
    void installPendingSample();

    enum class ReadPosition
    {
        keep,
        move
    };

    /** Message thread: makes next the clip, for the getters at once and for the audio thread from its next block. */
    void publishClip (PlayedClip next, ReadPosition);
    void publishHeldClip();
    const PlayedClip& playingClip() const noexcept { return clipHandOver.current(); }
    void requestTransition() noexcept;
    void reportLoadFailure (int generation);
    static bool isSampleAcceptable (int channels, int frames, double rate) noexcept;

    // Block stages
    void beginTransition (const TapeBlockState&) noexcept;
    void renderClip (juce::AudioBuffer<float>& block, const TapeBlockState&) noexcept;
    void renderVoices (juce::AudioBuffer<float>& buffer, ClipVoice* voices, const TapeBlockState&) noexcept;
    int findCrossingIndex (float tapeTime, const TapeBlockState&) const noexcept;
    void renderPart (juce::AudioBuffer<float>& part, int numSamples, juce::AudioBuffer<float>& block, int destOffset,
                     const TapeBlockState&) noexcept;

    // The phases of processTracks, in order (TapeTrackBlock.cpp).
    void beginBlock (juce::AudioBuffer<float>& block, const TapeBlockState&) noexcept;
    void driveBlock (juce::AudioBuffer<float>& block, const TapeBlockState&) noexcept;
    bool mixBlock (juce::AudioBuffer<float>& block, OwnOutput, const TapeBlockState&) noexcept;
    void endBlock (juce::AudioBuffer<float>& block, juce::AudioBuffer<float>& reverbSend,
                   juce::AudioBuffer<float>& delaySend, const TapeBlockState&) noexcept;

    /** Clears the block and keeps the stages' running values when nothing of
        this block can sound; false (and nothing done) otherwise. */
    bool skipSilentBlock (juce::AudioBuffer<float>& block, bool playbackHeard, bool inputHeard, const TapeBlockState&) noexcept;

    void notifyClipDataChanged();

    // Recording
    struct RecordingAnchor;
    TapeTrack (int trackNumber, TapeTransport* transport);
    std::shared_ptr<RecordingAnchor> makeRecordingAnchor();
    void abandonTakeRenders();
    TapeRecordingSession* acquireSession() noexcept;
    void releaseSession() noexcept;
    void fixLoopLength (TapeRecordingSession&) noexcept;
    void captureRecordInput() noexcept;
    void updateSessionForArming();
    void handleRecordingRequests();
    std::shared_ptr<TapeRecordingSession> detachCurrentSession();
    void startTakeRender (std::shared_ptr<TapeRecordingSession> session);
    void removeSession (const std::shared_ptr<TapeRecordingSession>& session);
    void runTakeRenderJob (const std::shared_ptr<TapeRecordingSession>& session,
                           const std::shared_ptr<TakeFileReservation>& reservation,
                           RecordingFileWriter& fileWriter, juce::WeakReference<TapeTrack> self,
                           const std::function<bool()>& shouldAbort);
    void recordedTakeFailed (bool renderStarted);
    static void renderClipRange (const PlayedClip& clip, juce::AudioBuffer<float>& dest, int destStart, double tapeTime,
                                 int frames, double sampleRate);
    static void renderClipImage (const PlayedClip& clip, juce::AudioBuffer<float>& tape, double sampleRate, float tapeLength);

    //==============================================================================
    // Identity and loading
    const int trackNumber;
    std::unique_ptr<LoaderThread> loader;
    std::atomic<bool> sampleMissing{false}, loading{false}, resetClipOnLoad{false};
    std::atomic<bool> locationHasPath{false};
    std::atomic<int> loadGeneration{0}; // counts load requests; results of older ones are dropped
    juce::String locationDisplayName;
    SampleLocation location;
    std::optional<juce::String> displayNameOverride;

    // Hand-over of decoded samples from the loader to the message thread.
    juce::SpinLock handOverLock;
    std::shared_ptr<SampleData> pendingSample;
    std::atomic<bool> swapAnnouncementPending{false};

    std::atomic<bool> recordEnabled{false}, recordInputStereo{true};
    std::atomic<bool> takeCapturing{false}; // set by a recording pass once it captures
    std::atomic<bool> skipsSilence{true};

    GainRamp playbackGain{1.0f, 1.0f, 1, 0};
    GainRamp monitorGain{0.0f, 0.0f, 1, 0};

    // Clip: the message thread's copy (written there only; other threads copy
    // it under messageClipLock) and the hand-over to the audio thread.
    PlayedClip messageClip;
    mutable std::mutex messageClipLock;
    AudioHandOver<PlayedClip> clipHandOver{PlayedClip{}};
    int takenTransitionSerial = 0; // audio thread
    int clipEditDepth = 0;         // open ClipEditScopes (message thread)
    bool heldClipWaiting = false;  // a clip waits for the outermost scope's end

    // Stages and meters
    TapeChain chain;
    ChannelStrip strip;
    Saturator inputSaturator, outputSaturator;
    float inputEnvelope = 0.0f;
    LevelMeter driveMeter, levelMeter;
    juce::AudioBuffer<float> renderScratch, inputCopy, driveSum, headPart, tailPart, transitionPart;
    BlockPlan plan;

    // Clip render state
    bool blockSampleMono = true; // facts of the sample in use, taken once per block
    int blockSampleFrames = 0;
    ClipVoice voices[2]{{0.0, 0.0, 1.0f, 1.0f}, {0.0, 0.0, 1.0f, 0.0f}};
    bool audible = false;
    ClipVoice transitionVoices[2];
    float transitionProgress = 1.0f;
    bool transitionActive = false;
    std::atomic<bool> transitionRequested{false};
    float transitionDuration = 0.005f;
    std::atomic<float> requestedTransitionDuration{0.005f};

    // Recording
    TapeTransport* const transport = nullptr;
    std::shared_ptr<RecordingTakeFileAllocator> takeAllocator;
    std::shared_ptr<RecordingAnchor> recordingAnchor;
    std::atomic<TapeRecordingSession*> currentSession{nullptr};
    std::atomic<TapeRecordingSession*> sessionInUse{nullptr}; // set by the audio thread while it uses a session
    std::vector<std::shared_ptr<TapeRecordingSession>> sessions;
    mutable juce::SpinLock sessionListLock;
    bool takeBegun = false;
    std::atomic<bool> armingUpdatePending{false}, buttonStateUpdatePending{false};
    std::atomic<bool> captureStopRequested{false};
    std::atomic<bool> waitForRecordingWriter{false};
    std::atomic<int> failedTakes{0};

    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TapeTrack)
    JUCE_DECLARE_NON_COPYABLE (TapeTrack)
};
