#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    The recordings a process's startup recovery (RecordingRecovery) brought
    back from a process that ended before it could keep them (a quit on a
    slow or hung disk, a crash), until a musician is told: the next editor
    that opens takes them all, once, and shows them in its notice.

    Thread contract: any thread (a lock guards the list; never the audio
    thread). add() from the recovery worker, takeUntold() on the message
    thread as an editor opens.
*/
class RecoveredRecordings
{
public:
    struct Recording
    {
        juce::File file;       ///< where it is now: "Take N.wav" in the day folder of the day it was recorded
        juce::Time recordedAt; ///< when its last audio reached the disk
        double seconds = 0.0;  ///< its length: the whole frames it holds
    };

    /** Adds a recording brought back. */
    static void add (Recording recording);

    /** Every recording brought back and not yet told of, oldest first; the list is empty afterwards. */
    static std::vector<Recording> takeUntold();

    /** Whether any is waiting to be told of. */
    static bool hasUntold();
};
