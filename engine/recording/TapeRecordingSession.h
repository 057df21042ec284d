#pragma once

#include "engine/recording/TapeRecorderRenderer.h"
#include "engine/recording/TapeSegmentTracker.h"

#include <atomic>
#include <memory>

/**
    One recording pass of one track: the renderer that captures and renders
    it, and the waveform preview of the pass.

    Thread contract: created and prepared on the message thread, before the
    pass can need it (getLiveCount() counts the passes alive in the process,
    any thread); the audio thread captures into it while it is the
    track's current session, without a lock (the preview publishes itself to
    its readers, see TapeSegmentTracker); the render thread renders it after it
    stopped. Owned by the track's session list (shared pointers); the track
    makes sure the audio thread has let go of a session before it can be
    destroyed.
*/
struct TapeRecordingSession
{
    TapeRecordingSession() { live.fetch_add (1); }
    ~TapeRecordingSession() { live.fetch_sub (1); }

    static int getLiveCount() noexcept { return live.load(); }

    std::shared_ptr<TapeRecorderRenderer> renderer = std::make_shared<TapeRecorderRenderer>();
    TapeSegmentTracker tracker;
    std::atomic<bool> capturing{false}; // the first block or jump fixed the loop length

    // The track's count of loads when the pass was made (set before the
    // pass is shared): a take of a pass made before a load that replaced
    // the track's clip is never placed on it.
    juce::uint32 loadGeneration = 0;

    // Which of its track's passes this is (from 1, in the order they were
    // made, which is the order they end in); set before the pass is used.
    int serial = 0;

    // Audio thread only: the number of the block this pass captured last, so
    // that a pass resumed after blocks without capture (disarmed meanwhile)
    // marks the gap as a jump.
    juce::int64 lastCapturedBlock = -2;

    // Written by the audio thread as the pass's failure is first met, read
    // once the pass stopped: whether it was met, and the input the pass had
    // taken that was counted lost then (all of it when the file never opened).
    bool failureMet = false;
    juce::int64 lostAtFailure = 0;

    // Set by the audio thread once the pass captured a block whose record
    // input was available (the host gave its bus), read once it stopped: a
    // take without one holds only silence from an unavailable input.
    std::atomic<bool> heardAvailableInput{false};

    /** The preview points; any thread but the audio thread, no lock. */
    std::vector<TapeSegment> getSegments() const { return tracker.getSegments(); }

    static inline std::atomic<int> live{0};

    JUCE_DECLARE_NON_COPYABLE (TapeRecordingSession)
};
