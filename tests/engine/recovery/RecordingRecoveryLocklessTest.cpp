// Where a folder's locks fail, the recovery takes a file only on a proof that
// its maker ended: a last change before this boot, or a scan that saw every
// process of the machine. A live maker it cannot see (in another PID
// namespace, or whose descriptors it cannot read) keeps its file, and a file
// on a share is never taken.

#include "engine/recording/RecordingOwnership.h"
#include "engine/recovery/OpenFileScan.h"
#include "engine/recovery/RecordingRecovery.h"
#include "support/LeftCaptures.h"
#include "support/LocklessFolders.h"
#include "support/OpenFilesChild.h"
#include "support/UntoldRecordings.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace
{
    using testing_support::locklessFiles;
    using testing_support::LocklessFolders;

    /** What a recovery must have done with the one capture it found: taken
        it (one take of its 4800 frames, told) or left it exactly as it was. */
    void locklessExpect (const RecordingRecovery::Outcome& outcome, bool taken, const juce::File& capture,
                         const std::map<std::string, std::string>& before, const LocklessFolders& f)
    {
        if (!taken)
        {
            EXPECT_EQ (locklessFiles (f.base), before);
            EXPECT_TRUE (outcome.recovered.empty());
            EXPECT_EQ (outcome.heldElsewhere, 1);
            EXPECT_TRUE (testing_support::takeAllUntold().empty());
            return;
        }

        ASSERT_EQ (outcome.recovered.size(), 1u);
        EXPECT_FALSE (capture.exists());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (outcome.recovered.front()), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 4800);
        EXPECT_EQ (testing_support::takeAllUntold().size(), 1u);
    }

    juce::Time locklessNowPlus (int minutes)
    {
        return juce::Time::getCurrentTime() + juce::RelativeTime::minutes (minutes);
    }
} // namespace

//==============================================================================
namespace
{
    /** When the capture last changed, against the machine's boot. */
    enum class LocklessChange
    {
        beforeTheBoot,             ///< written, then the machine (the seam) booted
        modifiedBeforeTheBootOnly, ///< its modification time set back before the boot: its status changed after
        afterTheBoot,              ///< written after the boot (the seam's)
        afterTheRealBoot           ///< written after this machine's own boot (no seam)
    };

    struct LocklessProofRow
    {
        const char* name;
        LocklessChange change;
        bool share;
        bool taken;
    };

    void PrintTo (const LocklessProofRow& row, std::ostream* os) { *os << row.name; }

    class RecordingRecoveryLocklessProof : public ::testing::TestWithParam<LocklessProofRow>
    {
    };
} // namespace

TEST_P (RecordingRecoveryLocklessProof, ACaptureIsTakenOnlyWhenItLastChangedBeforeTheBootAndOnlyOnALocalDisk)
{
    // No process holds the capture, and no scan can prove it (this
    // process's own descriptors count as unreadable): only the boot proves.
    const auto& row = GetParam();
    LocklessFolders f;
    testing_support::takeAllUntold();
    const RecordingOwnership::ScopedFailingLocks noLocks (f.base, ENOLCK);
    const OpenFileScan::ScopedUnreadableForTests noCompleteScan ((int) ::getpid());
    std::optional<OpenFileScan::ScopedShareForTests> share;

    if (row.share)
        share.emplace (f.base);

    const auto capture = f.leftCapture();
    std::optional<OpenFileScan::ScopedBootTimeForTests> boot;

    if (row.change == LocklessChange::beforeTheBoot)
        boot.emplace (locklessNowPlus (1));
    else if (row.change != LocklessChange::afterTheRealBoot)
        boot.emplace (locklessNowPlus (-60));

    if (row.change == LocklessChange::modifiedBeforeTheBootOnly)
    {
        ASSERT_TRUE (capture.setLastModificationTime (locklessNowPlus (-120)));
    }

    const auto before = locklessFiles (f.base);
    locklessExpect (RecordingRecovery::run (f.folders()), row.taken, capture, before, f);
}

INSTANTIATE_TEST_SUITE_P (Proofs, RecordingRecoveryLocklessProof,
                          ::testing::Values (LocklessProofRow{"BeforeTheBootLocal", LocklessChange::beforeTheBoot, false, true},
                                             LocklessProofRow{"BeforeTheBootShare", LocklessChange::beforeTheBoot, true, false},
                                             LocklessProofRow{"ModifiedBeforeTheBootChangedAfterLocal", LocklessChange::modifiedBeforeTheBootOnly, false, false},
                                             LocklessProofRow{"AfterTheBootLocal", LocklessChange::afterTheBoot, false, false},
                                             LocklessProofRow{"AfterThisMachinesBootLocal", LocklessChange::afterTheRealBoot, false, false}),
                          [] (const ::testing::TestParamInfo<LocklessProofRow>& row)
                          { return std::string (row.param.name); });

//==============================================================================
namespace
{
    struct LocklessOwnerRow
    {
        const char* name;
        bool dumpable;       // false: the maker makes itself not dumpable
        bool markUnreadable; // its descriptors count as unreadable (the seam)
    };

    void PrintTo (const LocklessOwnerRow& row, std::ostream* os) { *os << row.name; }

    class RecordingRecoveryLocklessOwner : public ::testing::TestWithParam<LocklessOwnerRow>
    {
    };
} // namespace

TEST_P (RecordingRecoveryLocklessOwner, ALiveCaptureWhoseMakersDescriptorsCannotBeReadIsNeverTaken)
{
    // This process counts as in the initial PID namespace: the maker's
    // unreadable descriptors are all that stands between the scan and a
    // proof.
    const auto& row = GetParam();
    LocklessFolders f;
    testing_support::takeAllUntold();
    const RecordingOwnership::ScopedFailingLocks noLocks (f.base, ENOLCK);
    const OpenFileScan::ScopedInitialNamespaceForTests initial;
    const auto capture = f.leftCapture();
    const auto before = locklessFiles (f.base);

    testing_support::OpenFilesChild maker ({capture}, row.dumpable);
    ASSERT_TRUE (maker.holds());
    std::optional<OpenFileScan::ScopedUnreadableForTests> unreadable;

    if (row.markUnreadable)
        unreadable.emplace ((int) maker.processId());

    // Only root reads the descriptors of a process that is not dumpable.
    if (!row.dumpable && ::geteuid() != 0)
    {
        const auto fdFolder = "/proc/" + std::to_string (maker.processId()) + "/fd";
        EXPECT_LT (::open (fdFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), 0) << "the maker's descriptors can be read";
    }

    locklessExpect (RecordingRecovery::run (f.folders()), false, capture, before, f);
    ASSERT_TRUE (maker.end());

    // Nothing else kept it: once the maker ended and the machine restarted, it is taken.
    const OpenFileScan::ScopedBootTimeForTests restarted (locklessNowPlus (1));
    locklessExpect (RecordingRecovery::run (f.folders()), true, capture, before, f);
}

INSTANTIATE_TEST_SUITE_P (Owners, RecordingRecoveryLocklessOwner,
                          ::testing::Values (LocklessOwnerRow{"MarkedUnreadable", true, true},
                                             LocklessOwnerRow{"NotDumpable", false, false}),
                          [] (const ::testing::TestParamInfo<LocklessOwnerRow>& row)
                          { return std::string (row.param.name); });

//==============================================================================
namespace
{
    /** Set in the child: the folders' base and the file the child writes what it found to. */
    constexpr const char* locklessNamespaceVariable = "DRAVOLUNE_LOCKLESS_RECOVERY_IN_ANOTHER_NAMESPACE";

    struct LocklessNamespaceRow
    {
        const char* name;
        bool countedAsInitial; // the child's namespace counts as the initial one (the seam)
        bool procHides;        // the child mounts its /proc hiding processes (hidepid=2)
        bool taken;
    };

    void PrintTo (const LocklessNamespaceRow& row, std::ostream* os) { *os << row.name; }

    class RecordingRecoveryLocklessNamespace : public ::testing::TestWithParam<LocklessNamespaceRow>
    {
    };

    /** The child's part: a recovery over the parent's folders, their locks
        failing, in this PID namespace; what it found goes to the file named. */
    void locklessRecoverInThisNamespace (const juce::StringArray& task, const LocklessNamespaceRow& row)
    {
        const juce::File base (task[0]), found (task[1]);
        const RecordingOwnership::ScopedFailingLocks noLocks (base, ENOLCK);
        std::optional<OpenFileScan::ScopedInitialNamespaceForTests> initial;

        if (row.countedAsInitial)
            initial.emplace();

        if (row.procHides)
        {
            ASSERT_EQ (::mount ("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, "hidepid=2"), 0) << std::strerror (errno);
        }

        const auto outcome = RecordingRecovery::run ({base.getChildFile ("tmp"), base.getChildFile ("Recordings")});
        testing_support::takeAllUntold();
        ASSERT_TRUE (found.replaceWithText (juce::String ((juce::int64) testing_support::pidNamespaceInode()) + " " + juce::String ((int) outcome.recovered.size()) + " " + juce::String (outcome.heldElsewhere)));
    }
} // namespace

TEST_P (RecordingRecoveryLocklessNamespace, ALiveCaptureIsNeverTakenByARecoveryInAnotherPidNamespace)
{
    const auto& row = GetParam();

    if (const char* task = std::getenv (locklessNamespaceVariable))
    {
        locklessRecoverInThisNamespace (juce::StringArray::fromLines (task), row);
        return;
    }

    const auto ownNamespace = testing_support::ownPidNamespaceCommand();

    if (ownNamespace.isEmpty())
        GTEST_SKIP() << "no PID namespace of its own can be made here (unshare --pid needs root, or user namespaces)";

    // This process records: a capture made where locks fail, held by its
    // open descriptor alone, the audio written through it.
    LocklessFolders f;
    testing_support::takeAllUntold();
    const RecordingOwnership::ScopedFailingLocks noLocks (f.base, ENOLCK);
    const auto capture = f.temporary.getChildFile ("Dravolune recording 5a4db0c5.wav");
    juce::String failure;
    const auto maker = RecordingOwnership::createHeld (capture, failure);
    ASSERT_NE (maker, nullptr) << failure;
    ASSERT_FALSE (maker->isLocked());
    const auto bytes = testing_support::leftCapture (2, 48000.0, 4800);
    ASSERT_EQ (::write (maker->getDescriptor(), bytes.getData(), bytes.getSize()), (ssize_t) bytes.getSize());
    const auto before = locklessFiles (f.base);

    // A second host starts in a PID namespace of its own: this test's
    // program again, running only this row.
    const auto found = f.base.getSiblingFile (f.base.getFileName() + " found");
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    auto command = ownNamespace;
    command.add (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
    command.add ("--gtest_filter=" + juce::String (test->test_suite_name()) + "." + test->name());

    juce::ChildProcess child;
    ::setenv (locklessNamespaceVariable, (f.base.getFullPathName() + "\n" + found.getFullPathName()).toRawUTF8(), 1);
    const auto started = child.start (command, 0);
    ::unsetenv (locklessNamespaceVariable);
    ASSERT_TRUE (started);

    const auto ended = child.waitForProcessToFinish (120000);

    if (!ended)
    {
        child.kill();
        child.waitForProcessToFinish (60000);
    }

    const auto words = juce::StringArray::fromTokens (found.loadFileAsString(), " ", "");
    found.deleteFile();
    ASSERT_TRUE (ended) << "the recovery in the other namespace did not end";
    ASSERT_EQ (child.getExitCode(), 0u);
    ASSERT_EQ (words.size(), 3) << "the recovery in the other namespace said nothing";
    EXPECT_NE ((ino_t) words[0].getLargeIntValue(), testing_support::pidNamespaceInode()) << "the child ran in this PID namespace";

    if (!row.taken)
    {
        // Nothing proves that this process ended: its capture stays, whole.
        EXPECT_EQ (words[1].getIntValue(), 0);
        EXPECT_EQ (words[2].getIntValue(), 1);
        EXPECT_EQ (locklessFiles (f.base), before);
        EXPECT_TRUE (maker->stillNames (capture));
        return;
    }

    // Had its namespace counted as the machine's whole, its scan (which
    // sees no process of this one) would have taken the live capture.
    EXPECT_EQ (words[1].getIntValue(), 1);
    EXPECT_FALSE (capture.exists());
}

INSTANTIATE_TEST_SUITE_P (Namespaces, RecordingRecoveryLocklessNamespace,
                          ::testing::Values (LocklessNamespaceRow{"InItsOwnNamespace", false, false, false},
                                             LocklessNamespaceRow{"HidingProcessesCountedAsTheInitialOne", true, true, false},
                                             LocklessNamespaceRow{"CountedAsTheInitialOne", true, false, true}),
                          [] (const ::testing::TestParamInfo<LocklessNamespaceRow>& row)
                          { return std::string (row.param.name); });

//==============================================================================
TEST (OpenFileScan, OnlyALocalDisksOrMemorysFileSystemCountsAsLocal)
{
    LocklessFolders f;
    const auto capture = f.leftCapture();

    struct
    {
        const char* name;
        juce::File file;
        bool local;
    } const rows[] = {
        {"the temporary folder's disk", capture, true},
        {"proc", juce::File ("/proc/self/stat"), false},
        {"sysfs", juce::File ("/sys"), false},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto fd = ::open (row.file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE (fd, 0) << std::strerror (errno);
        EXPECT_EQ (OpenFileScan::isOnLocalFileSystem (fd, row.file), row.local);

        {
            const OpenFileScan::ScopedShareForTests share (row.file.getParentDirectory());
            EXPECT_FALSE (OpenFileScan::isOnLocalFileSystem (fd, row.file)) << "a share";
        }

        ::close (fd);
    }
}
