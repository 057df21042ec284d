#pragma once

#include "engine/TapeRecorderRenderer.h"
#include "engine/TapeSegmentTracker.h"

#include <atomic>
#include <memory>

/**
    One recording pass of one track: the renderer that captures and renders
    it, and the waveform preview of the pass.

    Thread contract: created and prepared on the message thread; the audio
    thread captures into it (the tracker under lock) while it is the track's
    current session; the render thread renders it after it stopped. Owned by
    the track's session list (shared pointers); the track makes sure the audio
    thread has let go of a session before it can be destroyed.
*/
struct TapeRecordingSession
{
    TapeRecordingSession() = default;

    std::shared_ptr<TapeRecorderRenderer> renderer = std::make_shared<TapeRecorderRenderer>();
    TapeSegmentTracker tracker;
    juce::CriticalSection lock;         // guards the tracker
    std::atomic<bool> capturing { false }; // the first block or jump fixed the loop length

    /** The preview points; the lock is held only to read what the audio thread may be changing. */
    std::vector<TapeSegment> getSegments() const
    {
        auto points = tracker.getClosedPoints();
        const juce::ScopedLock sl (lock);
        tracker.appendNewerPoints (points);
        return points;
    }

    JUCE_DECLARE_NON_COPYABLE (TapeRecordingSession)
};
