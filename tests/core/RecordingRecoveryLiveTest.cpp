// A recovery that runs while this process records: the pass's live input in
// the temporary folder is held by the recording, so the recovery leaves it,
// and the take lands from it as it always does.

#include "RecordingFixture.h"

#include "engine/recovery/RecordingRecovery.h"
#include "engine/recovery/RecoveredRecordings.h"
#include "support/UntoldRecordings.h"

#include <gtest/gtest.h>

namespace
{
    struct RecordingRecoveryLive : recordingTests::RecordingFixture
    {
        static juce::Array<juce::File> liveCaptures()
        {
            return juce::File::getSpecialLocation (juce::File::tempDirectory)
                .findChildFiles (juce::File::findFiles, false, "Dravolune recording *.wav", juce::File::FollowSymlinks::no);
        }
    };
} // namespace

TEST_F (RecordingRecoveryLive, ARecordingOfThisProcessIsNotTouchedAndItsTakeLandsAsBefore)
{
    testing_support::takeAllUntold();
    const auto before = liveCaptures();

    ASSERT_NO_FATAL_FAILURE (startRecording ({1}));
    renderSeconds (0.5);

    juce::Array<juce::File> live;

    for (const auto& file : liveCaptures())
        if (!before.contains (file))
            live.add (file);

    // Every track holds a pass, armed or not: the armed one's input grows.
    ASSERT_FALSE (live.isEmpty());

    // On the same folders as the processor's own.
    const auto outcome = RecordingRecovery::run ({juce::File::getSpecialLocation (juce::File::tempDirectory), getRecordingsFolder()});

    EXPECT_TRUE (outcome.recovered.empty());
    EXPECT_GE (outcome.heldElsewhere, live.size());
    EXPECT_EQ (outcome.removedEmpty, 0);

    for (const auto& capture : live)
        EXPECT_TRUE (capture.existsAsFile()) << capture.getFullPathName();

    EXPECT_FALSE (RecoveredRecordings::hasUntold());
    EXPECT_TRUE (getRecordingsFolder().findChildFiles (juce::File::findFiles, true, "Take *").isEmpty());

    renderSeconds (0.5);
    ASSERT_NO_FATAL_FAILURE (stopRecordingAndWait ({1}));

    // The take holds the whole second the track recorded, and the inputs went.
    const auto take = takeFileOf (1);
    EXPECT_TRUE (take.getFileName().matchesWildcard ("Take *.flac", false)) << take.getFullPathName();
    EXPECT_NEAR (recordingTests::readAll (take).getNumSamples(), sampleRate, sampleRate * 0.05);
    EXPECT_TRUE (testing_support::pumpUntil ([&live]
                                             {
                                                 for (const auto& capture : live)
                                                     if (capture.exists())
                                                         return false;

                                                 return true; },
                                             20000));
}
