// The boot proof with the wall clock stepped forward between the write and
// the check (NTP correcting a machine without a real-time clock, a dual boot
// keeping local time): btime, "now minus the time since the boot", moves with
// the step, but neither a capture this boot wrote in a folder whose locks
// fail nor an entry a recovery of this boot kept ever looks older than the
// boot. After a restart (another boot id) both prove their makers ended.

#include "engine/recovery/RecordingRecovery.h"

#include "common/DataFolders.h"
#include "engine/HeldFileStream.h"
#include "engine/recording/RecordingOwnership.h"
#include "engine/recovery/OpenFileScan.h"
#include "engine/recovery/RecoveredRecordings.h"
#include "engine/recovery/ThisBoot.h"
#include "support/LocklessFolders.h"
#include "support/UntoldRecordings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

namespace
{
    /** How far the wall clock is stepped forward. */
    enum class ClockStep
    {
        pastTheBoot, // just past the time since the boot: btime moves past every file of this boot
        tenYears
    };

    struct ClockStepRow
    {
        const char* name;
        ClockStep step;
    };

    void PrintTo (const ClockStepRow& row, std::ostream* os) { *os << row.name; }

    class RecordingRecoveryClockStep : public ::testing::TestWithParam<ClockStepRow>
    {
    };

    juce::RelativeTime clockStepOf (ClockStep step, juce::Time bootedAt)
    {
        if (step == ClockStep::tenYears)
            return juce::RelativeTime::days (3653);

        return (juce::Time::getCurrentTime() - bootedAt) + juce::RelativeTime::minutes (1);
    }
} // namespace

TEST_P (RecordingRecoveryClockStep, NeverMakesAFileOrAnEntryOfThisBootLookOlderThanIt)
{
    testing_support::LocklessFolders f;
    const juce::TemporaryFile home;
    const DataFolders::ScopedOverride homeOverride (home.getFile());
    testing_support::takeAllUntold();

    // No lock, and no scan, proves anything: only the boot does.
    const RecordingOwnership::ScopedFailingLocks noLocks (f.base, ENOLCK);
    const OpenFileScan::ScopedUnreadableForTests noCompleteScan ((int) ::getpid());

    // This boot is noted (a start, or the maker of a file where locks fail,
    // does it first); then a capture a crash left, and a recovery's entry.
    ThisBoot::note();
    const auto bootedAt = OpenFileScan::bootTime();
    ASSERT_TRUE (bootedAt.has_value());
    const auto capture = f.leftCapture();
    const auto kept = RecoveredRecordings::keep ({f.root.getChildFile ("2026-12-17").getChildFile ("Take 1.wav"), juce::Time::getCurrentTime(), 0.1, {}});
    ASSERT_FALSE (kept.id.empty());
    const auto lastChangedBeforeBoot = [&capture]
    {
        const OwnRegularFile opened (capture);
        return opened.opened() && OpenFileScan::lastChangedBeforeBoot (opened.descriptor);
    };

    ASSERT_FALSE (lastChangedBeforeBoot());
    ASSERT_FALSE (RecoveredRecordings::keptBeforeThisBoot (kept));

    {
        // The clock steps forward: btime moves with it, the boot does not.
        const ThisBoot::ScopedClockStepForTests stepped (clockStepOf (GetParam().step, *bootedAt));
        EXPECT_EQ (OpenFileScan::bootTime(), bootedAt);
        EXPECT_FALSE (lastChangedBeforeBoot()) << "a capture of this boot looks older than the boot";
        EXPECT_FALSE (RecoveredRecordings::keptBeforeThisBoot (kept)) << "an entry of this boot looks older than the boot";

        // A start leaves the capture where it lies, and tells where it waits.
        const auto outcome = RecordingRecovery::run (f.folders());
        EXPECT_TRUE (outcome.recovered.empty());
        EXPECT_EQ (outcome.heldElsewhere, 1);
        EXPECT_TRUE (capture.existsAsFile());
        std::vector<RecoveredRecordings::Waiting> waiting;
        EXPECT_TRUE (testing_support::takeAllUntold (20000, &waiting).empty());
        ASSERT_EQ (waiting.size(), 1u);
        EXPECT_EQ (waiting[0].file, capture);
    }

    {
        // After a restart, both prove their makers ended, and the capture comes back.
        const OpenFileScan::ScopedBootTimeForTests restarted (juce::Time::getCurrentTime() + juce::RelativeTime::minutes (1));
        EXPECT_TRUE (lastChangedBeforeBoot());
        EXPECT_TRUE (RecoveredRecordings::keptBeforeThisBoot (kept));
        const auto outcome = RecordingRecovery::run (f.folders());
        ASSERT_EQ (outcome.recovered.size(), 1u);
        EXPECT_FALSE (capture.exists());
        EXPECT_EQ (testing_support::takeAllUntold().size(), 1u);
    }

    RecoveredRecordings::forget (kept);
    home.getFile().deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Steps, RecordingRecoveryClockStep,
                          ::testing::Values (ClockStepRow{"JustPastTheTimeSinceTheBoot", ClockStep::pastTheBoot},
                                             ClockStepRow{"TenYears", ClockStep::tenYears}),
                          [] (const ::testing::TestParamInfo<ClockStepRow>& row)
                          { return std::string (row.param.name); });
