#pragma once

#include "common/PulseTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class ClipEditor;
class RecordingRecovery;

/**
    One processor's part in the recordings a recovery brings back: while it
    lives the process's recovery runs (RecordingRecovery, started once per
    process), and it follows the recordings a recovery moved.

    A timer compares the count of moves the process knows of
    (RecoveredRecordings::getMovedCount(): this process's recovery moved
    one, or a read of the kept entries learned one another process made)
    with the count it followed last; only when it changed are the tracks and
    the tree asked (ClipEditor::followMovedRecordings()): each that names a
    recording where it lay before takes its new place, outside the undo
    history, and the host is told that the state it saves changed.

    Thread contract: made and destroyed with its processor (the message
    thread or a host's thread); start() and stop() on that thread, start()
    once the processor is whole, stop() before anything the timer reaches
    goes (it waits for a round running on the message thread). The timer on
    the message thread; it never touches the disk but where a move was
    learned (ClipData checks that the recording lies at its new place).
*/
class MovedRecordingFollower : private PulseTimer
{
public:
    MovedRecordingFollower (ClipEditor& clips, juce::AudioProcessor& processor);
    ~MovedRecordingFollower() override;

    /** Follows the moves learned from now on (a location named later that
        a known move left behind is followed as it is named: ClipData). */
    void start();

    /** Stops following; waits for a round running on another thread. */
    void stop();

private:
    void timerCallback() override;

    ClipEditor& clips;
    juce::AudioProcessor& processor;
    int followed = 0; // the count of moves followed last
    std::shared_ptr<RecordingRecovery> recovery;

    JUCE_DECLARE_NON_COPYABLE (MovedRecordingFollower)
};
