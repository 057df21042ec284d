#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    The recordings a startup recovery (RecordingRecovery) brought back from a
    process that ended before it could keep them (a quit on a slow or hung
    disk, a crash), until a musician is told, and where each one went.

    Told once, whenever it comes back: an open editor takes what is untold as
    it arrives; one that arrives with no editor open waits for the next that
    opens; one that no editor told before the process ended is told by a
    later process.

    Where it went: a project (a host's saved state, a cassette) may name a
    recording by the place it lay before the recovery moved it (a capture a
    take kept where it lay, in the temporary folder); findMoved() tells
    where it is now, in this process or any later one.

    Thread contract: any thread but the audio thread (a lock guards the list;
    the disk may be touched). add() from the recovery worker; takeUntold() on
    the message thread. Never destroyed: a worker left behind may add to it as
    the process's static objects go.
*/
class RecoveredRecordings
{
public:
    struct Recording
    {
        juce::File file;       ///< where it is now: "Take N.wav" in the day folder of the day it was recorded
        juce::Time recordedAt; ///< when its last audio reached the disk
        double seconds = 0.0;  ///< its length: the whole frames it holds
        juce::File formerFile; ///< where it lay before it was brought back (none: no place a project can name)
    };

    /** Adds a recording brought back. */
    static void add (Recording recording);

    /** Every recording brought back and not yet told of, oldest first; the list is empty afterwards. */
    static std::vector<Recording> takeUntold();

    /** Whether any is waiting to be told of. */
    static bool hasUntold();

    /** Where the recording that lay at formerFile lies now, when a recovery
        (of this process or an earlier one) moved it; none otherwise. */
    static juce::File findMoved (const juce::File& formerFile);

    /** Counts the recordings this process's recoveries moved: changes
        whenever one is moved, for those that follow them. */
    static int getMovedCount();
};
