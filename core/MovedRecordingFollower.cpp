#include "MovedRecordingFollower.h"

#include "ClipEditor.h"
#include "engine/recovery/RecordingRecovery.h"
#include "engine/recovery/RecoveredRecordings.h"

namespace
{
    constexpr int followerIntervalMilliseconds = 20;
} // namespace

MovedRecordingFollower::MovedRecordingFollower (ClipEditor& clipEditor, juce::AudioProcessor& owner)
    : clips (clipEditor)
    , processor (owner)
    , recovery (RecordingRecovery::startOncePerProcess())
{
}

MovedRecordingFollower::~MovedRecordingFollower()
{
    stopTimer();
}

void MovedRecordingFollower::start()
{
    followed = RecoveredRecordings::getMovedCount();
    startTimer (followerIntervalMilliseconds);
}

void MovedRecordingFollower::stop()
{
    stopTimer();
}

void MovedRecordingFollower::timerCallback()
{
    // An atomic compare on each round; the tracks and the tree are looked at
    // only once another move was learned.
    const auto moved = RecoveredRecordings::getMovedCount();

    if (moved == followed)
        return;

    followed = moved;

    // The state the host saves changed: it names the new places now.
    if (clips.followMovedRecordings())
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}
