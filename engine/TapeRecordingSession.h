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
    std::atomic<bool> capturing{false}; // the first block or jump fixed the loop length

    /** The preview points. The lock is held only to mark what the audio
        thread may be changing (no copying or allocation under it), so the
        audio thread never waits for a reader's memory. */
    std::vector<TapeSegment> getSegments() const
    {
        TapeSegmentTracker::Mark mark;

        {
            const juce::ScopedLock sl (lock);
            mark = tracker.mark();
        }

        return tracker.getPointsUpTo (mark);
    }

    JUCE_DECLARE_NON_COPYABLE (TapeRecordingSession)
};
