#pragma once

#include "common/LevelMeter.h"
#include "engine/AudioHandOver.h"
#include "engine/Biquad.h"
#include "engine/ChannelStrip.h"
#include "engine/ClipEnvelope.h"
#include "engine/ClipState.h"
#include "engine/ClipVoice.h"
#include "engine/PolledAsyncUpdater.h"
#include "engine/SampleLocation.h"
#include "engine/SampleReader.h"
#include "engine/Saturator.h"
#include "engine/TapeBlockState.h"
#include "engine/TapeChain.h"
#include "engine/TapeTransport.h"
#include "engine/TrackClipRenderer.h"
#include "engine/TrackSampleLoader.h"
#include "engine/recording/TapeSegmentTracker.h"
#include "engine/recording/TrackRecorder.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class TapeRecorderRenderer;

/**
    One of the four tape tracks. It coordinates the parts it owns, each of
    which says in its header which thread calls what:
    - TrackClipRenderer: the clip (which sample, where on the tape it sounds,
      how it loops and fades, its pitch and direction), its hand-over to the
      audio thread and its rendering there from tape time;
    - TrackSampleLoader: where the sample comes from, its loading on the
      loader thread and its names;
    - TrackRecorder: arming, the recording passes and their takes (merged by
      TakeMerger on the render thread);
    - TapeChain and ChannelStrip: the tape stages and the strip, which
      processTracks() runs for up to four tracks at once.
    The track itself renders each block (TapeTrackBlock.cpp): the clip, the
    input monitoring, the meters, the output stage and the sends.

    Thread contract
    - Audio thread: process(), processTracks(), tapePositionJumped(). No
      allocation, no lock and no wake-up, recording included.
    - Any thread: the channel-strip setters (they store atomics that process()
      picks up at the start of the next block) and the flag getters.
    - Message thread: setClip() and the clip setters, the clip getters,
      loadSample(), clearSample(), the recording session operations, the
      listener set and every listener notification. Other threads take a copy
      of the clip with getPlayedClip().
    - Announcements raised on the audio thread set atomic flags that a
      message-thread timer picks up (PolledAsyncUpdater), so the audio thread
      never posts; those raised on the loader, render and writer threads are
      posted to the message thread (PostedTrack) and do nothing once the
      track's destruction has begun.
    - prepare() where the host prepares the processor (not concurrently with process()).
    - Destruction on any thread (a host destroys the processor on a thread of
      its own): the track first waits for its handler or a posted call that
      runs on the message thread, then stops listening to the transport,
      abandons its running take render, and stops and joins its loader
      thread (bounded wait) before its parts go.
*/
class TapeTrack : public TapeTransport::Listener,
                  private PolledAsyncUpdater
{
public:
    using SampleData = ::SampleData;
    using LoaderThread = TrackLoaderThread;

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

        /** A take failed: why, when, what it kept and what its failure cost
            (see TakeFailure); or input is being lost, or a loss without a
            take ended. A take's failure comes before its recordingFinished,
            unless the input it cost is still being lost: then once that
            loss ended (the punch-out or STOP, the disarm, a pass that
            records again). */
        virtual void recordingFailed (TapeTrack&, const TakeFailure&) {}
    };

    static constexpr int blockSize = TrackClipRenderer::blockSize;

    explicit TapeTrack (int trackNumber);

    /** A track that records: listens to the transport (which must outlive it) and uses its job threads. */
    TapeTrack (int trackNumber, TapeTransport& transport);
    ~TapeTrack() override;

    /** Ends for good the message-thread calls through which the track tells
        its listeners of loads and takes (its handler, the calls its threads
        post), waiting for one that runs on another thread; returns at once
        from inside one. Any thread: an owner destroyed on a host's thread
        calls it before its listeners go; the destructor calls it first. */
    void stopMessageThreadCalls() noexcept;

    /** Stops the sample loaders of several tracks within one short bound
        (TrackLoaderThread::stopWaitMilliseconds): every one is asked to stop
        first, then all are waited for until a shared deadline, so that an
        owner's tracks never wait in turn. A loader held in a read past it is
        left to end on its own. The message thread or the thread destroying
        the tracks; their destructors then wait for nothing. */
    template <typename TrackPointers>
    static void stopLoadingTogether (const TrackPointers& tracksToStop)
    {
        for (auto& track : tracksToStop)
            track->sampleLoader.askLoaderToStop();

        const auto deadline = TrackSampleLoader::makeStopDeadline();

        for (auto& track : tracksToStop)
            track->sampleLoader.stopLoading (deadline);
    }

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
    void setRecordInputStereo (bool stereo) noexcept { recorder.setRecordInputStereo (stereo); }
    /** Whether this block's record input comes from an input the host gives (see TrackRecorder). */
    void setRecordInputAvailable (bool available) noexcept { recorder.setRecordInputAvailable (available); }
    void setResetClipOnLoad (bool shouldReset) noexcept { sampleLoader.setResetClipOnLoad (shouldReset); }

    /** Whether a silent block of a stopped tape is skipped (the default) or
        rendered through every stage. Before processing starts. */
    void setSkipsSilence (bool shouldSkip) noexcept { skipsSilence.store (shouldSkip); }

    /** Offline rendering (any thread): the capture waits for the take writer
        instead of dropping what it cannot keep up with. */
    void setWaitForRecordingWriter (bool shouldWait) noexcept { recorder.setWaitForRecordingWriter (shouldWait); }
    void setRecordEnabled (bool armed) { recorder.setRecordEnabled (armed); }

    //==============================================================================
    /** What the audio thread plays a clip from, as one value (PlayedClip.h). */
    using PlayedClip = ::PlayedClip;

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
            track.clipRenderer.openEdit();
        }
        ~ClipEditScope() { track.clipRenderer.closeEdit(); }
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
    const SampleLocation& getLocation() const noexcept { return sampleLoader.getLocation(); }
    juce::String getLocationDisplayName() const { return sampleLoader.getLocationDisplayName(); }
    juce::String getDisplayName() const { return getDisplayNameOverride().value_or (getLocationDisplayName()); }
    std::optional<juce::String> getDisplayNameOverride() const { return sampleLoader.getDisplayNameOverride(); }

    // The clip as the message thread holds it (message thread).
    float getStart() const noexcept { return clipRenderer.getMessageClip().start; }
    float getEnd() const noexcept { return clipRenderer.getMessageClip().end; }
    float getOffset() const noexcept { return clipRenderer.getMessageClip().offset; }
    float getSourceLoopStart() const noexcept { return clipRenderer.getMessageClip().sourceLoopStart; }
    float getSourceLoopEnd() const noexcept { return clipRenderer.getMessageClip().sourceLoopEnd; }
    float getFadeIn() const noexcept { return clipRenderer.getMessageClip().fadeIn; }
    float getFadeOut() const noexcept { return clipRenderer.getMessageClip().fadeOut; }
    float getFadeInCurve() const noexcept { return clipRenderer.getMessageClip().fadeInCurve; }
    float getFadeOutCurve() const noexcept { return clipRenderer.getMessageClip().fadeOutCurve; }
    bool isReversed() const noexcept { return clipRenderer.getMessageClip().reader.isReversed(); }
    float getPitch() const noexcept { return clipRenderer.getMessageClip().reader.getPitch(); }
    double getSampleRate() const noexcept { return clipRenderer.getMessageClip().reader.getSampleRate(); }
    float getPlaybackDuration() const noexcept { return clipRenderer.getMessageClip().reader.getPlaybackDuration(); }
    float getSampleLengthInSeconds() const noexcept { return clipRenderer.getMessageClip().reader.getLengthInSeconds(); }

    bool isLoading() const noexcept { return sampleLoader.isLoading(); }
    /** The number of the newest load request (counts every loadSample call). */
    int getLoadGeneration() const noexcept { return sampleLoader.getLoadGeneration(); }
    /** The load request whose sample is in use (0 for none or an empty sample). */
    int getSampleLoadGeneration() const { return sampleLoader.getSampleLoadGeneration(); }
    bool isSampleMissing() const noexcept { return sampleLoader.isSampleMissing(); }
    bool isRecordEnabled() const noexcept { return recorder.isRecordEnabled(); }
    bool isSolo() const noexcept { return strip.isSolo(); }
    /** Whether the record input goes into a take now; false once the take
        ended, also while its pass is held until the renders catch up. Any thread. */
    bool isRecordingTake() const noexcept { return recorder.isRecordingTake(); }

    /** Takes that failed (a temporary file that could not be opened or
        written, a writer that fell behind, no take file, a failed render or
        take-file write); each one is announced by recordingFailed (once
        the input its failure cost is no longer being lost) and
        recordingFinished, with the clip unchanged or, when the pass kept
        input before its failure, made of that part. */
    int getFailedTakeCount() const noexcept { return recorder.getFailedTakeCount(); }

    /** Ended recording passes not let go yet (bounded by TrackRecorder::maximumWaitingPasses). Any thread. */
    int getWaitingPassCount() const noexcept { return recorder.getWaitingPassCount(); }

    /** Whether the take whose end recordingFinished announces left audio on
        the track (false: it kept nothing, the clip is as it was). Message thread. */
    bool didLastTakeKeepAudio() const noexcept { return recorder.didLastTakeKeepAudio(); }

    /** Whether the take whose end recordingFinished announces was recorded
        before a load replaced the clip: it was not placed and changes
        nothing. Message thread. */
    bool isLastTakeFromBeforeLoad() const noexcept { return recorder.isLastTakeFromBeforeLoad(); }

    /** Whether the take whose end recordingFinished announces landed having
        captured no block from an input the host gave. Message thread. */
    bool didLastTakeHearOnlyUnavailableInput() const noexcept { return recorder.didLastTakeHearOnlyUnavailableInput(); }

    LevelMeter& getDriveMeter() noexcept { return driveMeter; }
    LevelMeter& getLevelMeter() noexcept { return levelMeter; }

    //==============================================================================
    /** The tape was moved (audio thread): the clip restarts there with a 5 ms crossfade. */
    void tapePositionJumped (float position) noexcept override;

    //==============================================================================
    // Recording (forwarded to TrackRecorder; the merge is TakeMerger's)

    /** The merged clip audio of a rendered take, placed on the tape. */
    using MergedTake = ::MergedTake;

    // TapeTransport::Listener (message thread; other threads are handed over).
    void transportButtonStateChanged() override { recorder.transportButtonStateChanged(); }
    void recordingStateChanged (bool recording) override { recorder.recordingStateChanged (recording); }

    void prepareRecordingSession() { recorder.prepareRecordingSession(); }
    void beginRecordingTake() { recorder.beginRecordingTake(); }
    void discardRecordingSession() { recorder.discardRecordingSession(); }
    void stopRecording() { recorder.stopRecording(); }
    void stopOrDiscardRecordingSession() { recorder.stopOrDiscardRecordingSession(); }
    void endTakesForLoad (const juce::String& why) { recorder.endTakesForLoad (why); }

    /** Makes a written take the clip (message thread). */
    void applyRecordedTake (std::shared_ptr<juce::AudioBuffer<float>> audio, double sampleRate, const juce::File& file,
                            int takeNumber, float startSeconds, float endSeconds)
    {
        recorder.applyRecordedTake (std::move (audio), sampleRate, file, takeNumber, startSeconds, endSeconds);
    }

    void notifyRecordingRenderStarted() { recorder.notifyRecordingRenderStarted(); }
    void notifyRecordingRenderFinished() { recorder.notifyRecordingRenderFinished(); }

    /** The preview of every session of this track, its stretches numbered
        across the passes; empty while the session list is being changed. */
    std::vector<TapeSegment> getRecordedSegments() const { return recorder.getRecordedSegments(); }

    /** Merges a stopped pass over the clip (render thread; throws std::bad_alloc when memory cannot be had).
        Nothing when the pass lost input while capturing. */
    std::optional<MergedTake> mergeRecordedTake (TapeRecorderRenderer& renderer, const std::function<bool()>& shouldAbort)
    {
        return TakeMerger::merge (clipRenderer, renderer, shouldAbort);
    }

    //==============================================================================
    // Sample loading (forwarded to TrackSampleLoader)

    /** What a load whose location cannot be opened leaves in the clip (TrackSampleLoader::FailedLoad). */
    using FailedLoad = TrackSampleLoader::FailedLoad;

    /** Hands a sample stream (possibly empty) for location to the loader. Message thread. */
    void loadSample (std::unique_ptr<juce::InputStream>& stream, const SampleLocation& location,
                     FailedLoad failedLoad = FailedLoad::emptiesSample)
    {
        sampleLoader.loadSample (stream, location, failedLoad);
    }

    /** Empties the clip's sample. Message thread. */
    void clearSample() { sampleLoader.clearSample(); }

    /** The sample in use now lies at newPlace, moved there whole: the location
        changes, nothing is loaded again (TrackSampleLoader::followMovedSample). Message thread. */
    void followMovedSample (const SampleLocation& newPlace) { sampleLoader.followMovedSample (newPlace); }

    /** Checks a decoded sample and puts a copy into the clip (at once on the
        message thread, from the next timer round when called elsewhere). Not the audio thread. */
    void setLoadedSample (const juce::AudioBuffer<float>& buffer, double sampleRate)
    {
        sampleLoader.setLoadedSample (buffer, sampleRate);
    }

    /** Announces a loaded sample on the message thread (posts itself there from other threads). */
    void clipLoaded (bool sampleSwapped, bool alreadyApplied) { sampleLoader.clipLoaded (sampleSwapped, alreadyApplied); }

    /** Announces a failed load on the message thread (posts itself there from other threads). */
    void sampleLoadingFailed() { sampleLoader.sampleLoadingFailed(); }

    //==============================================================================
    // Clip rendering (forwarded to ClipEnvelope and OfflineClipRenderer)

    /** Multiplies buffer by the clip envelope at the voice's tape time and
        advances it (see ClipEnvelope::apply). */
    static void applyClipEnvelope (const PlayedClip& clip, juce::AudioBuffer<float>& buffer, ClipVoice& voice, double speed,
                                   double sampleRate, float tapeLength = 0.0f) noexcept
    {
        ClipEnvelope::apply (clip, buffer, voice, speed, sampleRate, tapeLength);
    }

    /**
        Renders the clip as laid on the whole tape loop (tapeLength seconds) into
        tape, whose frame count is the loop length at sampleRate, at unity speed.
        Uses read heads of its own; safe beside the audio thread (not on it).
    */
    void renderClipImage (juce::AudioBuffer<float>& tape, double sampleRate, float tapeLength) const;

    /** The reader of the clip as the message thread holds it (message thread). */
    const SampleReader& getSampleReader() const noexcept { return clipRenderer.getMessageClip().reader; }

    /** The reader of the clip the audio thread plays (audio thread, between blocks). */
    const SampleReader& getPlayingSampleReader() const noexcept { return clipRenderer.getPlayingReader(); }

private:
    friend class TrackSampleLoader;
    friend class TrackRecorder;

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

    using ReadPosition = TrackClipRenderer::ReadPosition;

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

    TapeTrack (int trackNumber, TapeTransport* transport);

    //==============================================================================
    const int trackNumber;

    std::atomic<bool> skipsSilence{true};

    GainRamp playbackGain{1.0f, 1.0f, 1, 0};
    GainRamp monitorGain{0.0f, 0.0f, 1, 0};

    // The clip, its hand-over to the audio thread and its rendering there.
    TrackClipRenderer clipRenderer;

    // The sample: where it comes from, its loading and its names.
    TrackSampleLoader sampleLoader{*this, clipRenderer};

    // Arming, recording passes and their takes.
    TrackRecorder recorder;

    // Stages and meters
    TapeChain chain;
    ChannelStrip strip;
    Saturator inputSaturator, outputSaturator;
    float inputEnvelope = 0.0f;
    LevelMeter driveMeter, levelMeter;
    juce::AudioBuffer<float> inputCopy, driveSum;
    BlockPlan plan;

    juce::ListenerList<Listener> listeners;

    // Closed first by the destructor: what the loader, render and writer threads post.
    std::shared_ptr<CallbackGate> postedGate = CallbackGate::create();
    PostedTrack getPostedTrack() { return {postedGate, this}; }

    JUCE_DECLARE_NON_COPYABLE (TapeTrack)
};
