#pragma once

#include <juce_core/juce_core.h>

/**
    What a track tells of a take that failed (TapeTrack::Listener::recordingFailed).

    - reason: why, in a musician's words.
    - when: during the take (the capture failed: the track stopped recording
      there) or after it was stopped (its take file or its render failed).
    - keptSeconds: the length of the clip the take left on the track, as the
      clip's end minus its start (0: nothing was kept and the track keeps the
      clip it had).
    - keptCapture: when the take file could not be written, the recorded
      input itself, which the track then plays as its clip; besideRecordings
      tells whether it was moved into the recordings folder or stayed in the
      temporary folder. capturedSeconds: the recorded input that file holds.
    - onlyFirstStretch: the tape jumped while the take was captured (a later
      punch captured on into the same pass, a locate): the clip holds the
      input up to the first jump, where it was recorded; the file holds all
      of it.
    - captureHeaderFailure: why the kept capture's header could not be made
      to state its length (the system's words); the file is kept whole, but
      the track could not take it and keeps the clip it had.
*/
struct TakeFailure
{
    enum class When
    {
        duringTake,
        afterStop
    };

    juce::String reason;
    When when = When::duringTake;
    double keptSeconds = 0.0;
    juce::File keptCapture;
    bool besideRecordings = false;
    double capturedSeconds = 0.0;
    bool onlyFirstStretch = false;
    juce::String captureHeaderFailure;

    bool keptAnything() const noexcept { return keptSeconds > 0.0; }
};
