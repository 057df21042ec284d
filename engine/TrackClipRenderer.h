#pragma once

#include "engine/AudioHandOver.h"
#include "engine/ClipVoice.h"
#include "engine/PlayedClip.h"
#include "engine/TapeBlockState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <mutex>

/**
    The clip of one track on its way to the audio thread and its rendering
    there. A clip is a window [start, end] on the tape loop through which the
    sample's loop region plays; at tape time t the source plays at clip time
    t - offset, scaled by pitch and wrapped into the loop region. Read heads
    carry tape times from start to start + loop length, so a window that
    reaches past the loop end needs no special case. A jump of the read
    position (a moved tape, an edit that moves the read position) crossfades
    over 5 ms from where the heads were.

    The clip reaches the audio thread whole: every edit is a new PlayedClip
    that the message thread publishes through an AudioHandOver, and the audio
    thread takes the newest at the start of its block; the clips it lets go of
    are freed on the message thread (collectRetired()). While an edit is open
    (openEdit() ... closeEdit()), published clips only change the message
    thread's copy and the last one is handed over when the outermost closes.

    Thread contract
    - Message thread: publish(), setMessageClip(), openEdit(), closeEdit(),
      collectRetired(), getMessageClip(). Not realtime-safe.
    - Any thread but the audio thread: getPlayedClip() (a copy taken under a
      lock the audio thread never takes; it shares the sample). The renders
      away from the audio thread are OfflineClipRenderer's, on such a copy.
    - Audio thread: takePublishedClip(), beginBlock(), render(),
      getPlayingReader(), isTransitionRunning(), the sample facts; no allocation, lock or post.
    - requestTransition(): any thread (it stores atomics).
*/
class TrackClipRenderer
{
public:
    static constexpr int blockSize = 32;

    enum class ReadPosition
    {
        keep,
        move
    };

    TrackClipRenderer();

    //==============================================================================
    // Message thread

    /** Makes next the clip, for the getters at once and for the audio thread
        from its next block (or when the outermost open edit closes). */
    void publish (PlayedClip next, ReadPosition);

    /** Changes the message thread's copy only; a later publish() hands it on. */
    void setMessageClip (PlayedClip next);

    /** The clip as the message thread holds it. */
    const PlayedClip& getMessageClip() const noexcept { return messageClip; }

    void openEdit() noexcept { ++editDepth; }
    void closeEdit();

    /** Frees the clips the audio thread has let go of. */
    void collectRetired() { handOver.collectRetired(); }

    //==============================================================================
    // Any thread but the audio thread

    /** A copy of the clip the message thread published last. */
    PlayedClip getPlayedClip() const;

    //==============================================================================
    // Audio thread

    /** Takes the clip published last, whole; true when it took one (the one it
        let go of then waits for collectRetired()). */
    bool takePublishedClip() noexcept;

    /** Fixes the facts of the sample for this block and starts a requested
        crossfade of the read position. */
    void beginBlock (const TapeBlockState&) noexcept;

    /** Renders the clip from tape time into channels 0 and 1 of block (every
        channel is cleared first); true when the read heads sounded. */
    bool render (juce::AudioBuffer<float>& block, const TapeBlockState&) noexcept;

    /** The read position moves: the clip restarts there with a 5 ms crossfade. Any thread. */
    void requestTransition() noexcept;

    /** The reader of the clip the audio thread plays (the one takePublishedClip() took last). */
    const SampleReader& getPlayingReader() const noexcept { return playingClip().reader; }

    bool isTransitionRunning() const noexcept { return transitionProgress < 1.0f; }
    bool isSampleMono() const noexcept { return blockSampleMono; }
    bool hasSampleFrames() const noexcept { return blockSampleFrames > 0; }

private:
    const PlayedClip& playingClip() const noexcept { return handOver.current(); }
    void beginTransition (const TapeBlockState&) noexcept;
    void renderVoices (juce::AudioBuffer<float>& buffer, ClipVoice* voices, const TapeBlockState&) noexcept;
    int findCrossingIndex (float tapeTime, const TapeBlockState&) const noexcept;
    void renderPart (juce::AudioBuffer<float>& part, int numSamples, juce::AudioBuffer<float>& block, int destOffset,
                     const TapeBlockState&) noexcept;

    // The message thread's copy (written there only; other threads copy it
    // under messageClipLock) and the hand-over to the audio thread.
    PlayedClip messageClip;
    mutable std::mutex messageClipLock;
    AudioHandOver<PlayedClip> handOver{PlayedClip{}};
    int editDepth = 0;             // open edits (message thread)
    bool heldClipWaiting = false;  // a clip waits for the outermost edit's end
    int takenTransitionSerial = 0; // audio thread

    // Render state (audio thread)
    juce::AudioBuffer<float> renderScratch, headPart, tailPart, transitionPart;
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

    JUCE_DECLARE_NON_COPYABLE (TrackClipRenderer)
};
