#pragma once

#include <juce_core/juce_core.h>

/**
    What a track tells of a take that failed (TapeTrack::Listener::recordingFailed).

    - reason: why, in a musician's words.
    - when: during the take (the capture failed: the track stopped recording
      there), after it was stopped (its take file or its render failed),
      ongoing: told while it happens, before any take's outcome, that the
      track's input is not being recorded (a failed pass, no pass), or
      inputLost: the end of a loss no take tells (no pass could be made).
      An ongoing report is no failed take: it is told again, with its
      figures grown, while the loss goes on, and the take's outcome (or,
      without a take, the inputLost report) takes its place once the loss
      ended. inputLost is no failed take either.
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
    - lostSeconds, lostPunches: the input the armed track did not record
      while the transport recorded (the blocks after its pass failed, what
      the failed pass had taken that never reached its file, or the blocks
      with no pass), and the punches (stretches of recording) of which it
      recorded nothing. An ongoing report gives them so far; a failed take's
      outcome gives all its failure cost, from the take's start until the
      loss ended (the punch-out or STOP, the disarm, a pass that records
      again); an inputLost report all of a loss without a take.
      lossNumber: which loss of the track they belong to (from 1; 0 without
      one), so that the reports of one loss and the report that ends it are
      told apart from those of another.
    - passEnded: an ongoing report of a loss whose pass ended while the
      track records again into a later pass (or a later pass failed in its
      turn), so that it cannot grow, told once more while the take's
      outcome that tells it whole is still to come: about that pass, in the
      past, not about the track.
    - pass: which of the track's recording passes the take is (from 1; 0
      for none), so that the track matches a take's outcome to the loss its
      failure caused.
    - notPlaced: the take was recorded before a load (a host's state, a
      patch) replaced the track's clip, and was not placed on what was
      loaded; reason says why (the load, then any failure of the take's
      own), keptCapture where its audio is kept (the take file, or its
      recorded input; none when nothing could be kept).
*/
struct TakeFailure
{
    enum class When
    {
        duringTake,
        afterStop,
        ongoing,
        inputLost
    };

    juce::String reason;
    When when = When::duringTake;
    double keptSeconds = 0.0;
    juce::File keptCapture;
    bool besideRecordings = false;
    double capturedSeconds = 0.0;
    bool onlyFirstStretch = false;
    juce::String captureHeaderFailure;
    double lostSeconds = 0.0;
    int lostPunches = 0;
    int lossNumber = 0;
    bool passEnded = false;
    bool notPlaced = false;
    int pass = 0;

    bool keptAnything() const noexcept { return keptSeconds > 0.0; }
    bool lostAnything() const noexcept { return lostSeconds > 0.0 || lostPunches > 0; }
};
