// A crash's recordings that the recovery cannot bring back because the
// recordings folder cannot be written, or is missing on a path where it
// cannot be made, are told where they wait: each of the four captures a
// crashed four-track take left, with the folder and the reason, and what
// keeps it. Told once over two starts, told again (once) when the folder
// then fails the other way, and brought back (and told as such) by the
// first start that can write the folder.
//
// Each start is a process of its own: a child records four tracks through
// the real processor and ends as a crash does; later children run the
// recovery as a start's worker does and take what an editor tells. Root
// ignores a folder's permission bits: a start that finds the folder without
// write permission gives up the capabilities that let it (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH), as an ordinary user has none, so that the folder's
// bits hold for it; it checks that they do.

#include "RecordingFixture.h"

#include "common/DataFolders.h"
#include "core/RecordingFailureReport.h"
#include "engine/recovery/RecordingRecovery.h"
#include "support/RecordingFaults.h"
#include "support/UntoldRecordings.h"

#include <algorithm>
#include <cstdlib>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace recordingTests;

namespace
{
    /** The environment variable through which a child finds the test's folder. */
    constexpr const char* folderFailsVariable = "DRAVOLUNE_TEST_RECORDINGS_FOLDER_FAILS";
    constexpr int folderFailsCrashCode = 7;
    constexpr int folderFailsBoundMs = 60000;

    /** What keeps the recordings folder from being written. */
    enum class FolderFails
    {
        unwritable,      // there, without write permission
        missingUnderFile // missing, below a regular file: it cannot be made
    };

    struct FolderFailsCase
    {
        const char* name;
        FolderFails way;
    };

    void PrintTo (const FolderFailsCase& c, std::ostream* os) { *os << c.name; }

    /** Gives up what lets root pass over a file's permission bits, for this
        process: its bits then hold as for an ordinary user. Nothing for an
        ordinary user, who has none of it. */
    bool folderFailsDropPermissionOverride()
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};

        if (::syscall (SYS_capget, &header, data) != 0)
            return false;

        for (const auto cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            data[cap / 32].effective &= ~(1u << (cap % 32));

        return ::syscall (SYS_capset, &header, data) == 0;
    }

    struct RecordingRecoveryFolderFails : RecordingFixture,
                                          ::testing::WithParamInterface<FolderFailsCase>
    {
        const bool inChild = std::getenv (folderFailsVariable) != nullptr;

        /** The test's folder, which its children share (the user data folder, the temporary folder). */
        juce::File shared() const { return inChild ? juce::File (std::getenv (folderFailsVariable)) : folders.getFile(); }
        juce::File temporary() const { return shared().getChildFile ("tmp"); }
        juce::File notAFolder() const { return shared().getChildFile ("Not a folder"); }

        /** Where the starts look for the recordings folder. */
        juce::File root() const
        {
            return GetParam().way == FolderFails::unwritable ? shared().getChildFile ("Recordings") : notAFolder().getChildFile ("Recordings");
        }

        juce::File toldFile (int start) const { return shared().getChildFile ("told " + juce::String (start)); }

        testing_support::ScopedTemporaryFolder sharedTemporary{temporary()};

        void SetUp() override
        {
            RecordingFixture::SetUp();

            if (!inChild)
                ::setenv (folderFailsVariable, folders.getFile().getFullPathName().toRawUTF8(), 1);
        }

        void TearDown() override
        {
            if (!inChild)
            {
                ::unsetenv (folderFailsVariable);
                mendTheFolder();
            }

            RecordingFixture::TearDown();
        }

        /** The child's own folders go; then it ends at once, as a crash ends it. */
        [[noreturn]] void endChild (int code)
        {
            folders.getFile().deleteRecursively();
            ::_exit (code);
        }

        juce::Array<juce::File> captures() const
        {
            return temporary().findChildFiles (juce::File::findFiles, false, "Dravolune recording *.wav");
        }

        /** Runs in a child: four tracks record for a second, their audio on
            the disk, and the process ends as a crash ends it. */
        [[noreturn]] void crashWhileRecordingFourTracks()
        {
            useFourInputs();
            startRecording ({1, 2, 3, 4});
            renderSeconds (1.0);

            // Every capture holds audio on the disk (the writer thread is behind the block).
            const auto onDisk = testing_support::pumpUntil ([this]
                                                            {
                                                                const auto files = captures();
                                                                return files.size() == 4 && std::all_of (files.begin(), files.end(), [] (const juce::File& f)
                                                                                                         { return f.getSize() > 48000; }); },
                                                            folderFailsBoundMs);
            endChild (onDisk ? folderFailsCrashCode : 1);
        }

        /** Runs in a child: a later start, as its recovery's worker runs (what
            earlier processes kept, then the run), and what an editor then
            tells, one line each, to toldFile (start): "back <path>" for a
            recording brought back, "waits <words>" for one that waits. A
            start that finds the folder without write permission checks that
            its bits hold for it ("writable" when they do not). */
        [[noreturn]] void startAgain (int start)
        {
            const DataFolders::ScopedOverride sameHome (shared());
            juce::StringArray lines;

            struct stat info
            {
            };

            if (::stat (root().getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode) && (info.st_mode & S_IWUSR) == 0)
            {
                // The folder's bits hold for this process, root or not.
                if (!folderFailsDropPermissionOverride())
                    lines.add ("capabilities kept");

                const auto probe = root().getChildFile ("probe");
                if (::mkdir (probe.getFullPathName().toRawUTF8(), 0755) == 0)
                {
                    probe.deleteRecursively();
                    lines.add ("writable " + juce::String ((juce::int64)::geteuid()));
                }
            }

            RecoveredRecordings::loadKept();
            RecordingRecovery::run ({temporary(), root()});

            std::vector<RecoveredRecordings::Waiting> waiting;

            for (const auto& r : testing_support::takeAllUntold (folderFailsBoundMs, &waiting))
                lines.add ("back " + r.file.getFullPathName());

            for (const auto& w : waiting)
                lines.add ("waits " + RecordingFailureReport::describeWaiting (w));

            const auto written = toldFile (start).replaceWithText (lines.joinIntoString ("\n"));
            endChild (written && !RecoveredRecordings::hasUntold() ? 0 : 1);
        }

        /** The recordings folder fails as way says: there without write
            permission, or missing where something that is no folder holds
            its name or its parent's (that name is root's own when its parent
            is the test's folder, else its parent's). */
        void makeTheFolderFail (FolderFails way) const
        {
            mendTheFolder();

            if (way == FolderFails::unwritable)
            {
                ASSERT_TRUE (root().createDirectory().wasOk());
                ASSERT_EQ (::chmod (root().getFullPathName().toRawUTF8(), 0555), 0);
            }
            else
            {
                const auto blocked = root().getParentDirectory() == shared() ? root() : notAFolder();
                ASSERT_TRUE (blocked.deleteRecursively());
                ASSERT_TRUE (blocked.replaceWithText ("a file where a folder would be"));
            }
        }

        /** The recordings folder works again. */
        void mendTheFolder() const
        {
            ::chmod (root().getFullPathName().toRawUTF8(), 0755);

            for (const auto& name : {root(), notAFolder()})
                if (name.existsAsFile())
                    name.deleteFile();
        }

        /** What start told, one line each. */
        juce::StringArray told (int start) const
        {
            juce::StringArray lines;
            lines.addLines (toldFile (start).loadFileAsString());
            lines.removeEmptyStrings();
            return lines;
        }
    };
} // namespace

TEST_P (RecordingRecoveryFolderFails, ACrashsRecordingsAreToldOnceWhereTheyWaitAndBroughtBackByTheFirstStartThatCan)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto way = GetParam().way;
    const auto other = way == FolderFails::unwritable ? FolderFails::missingUnderFile : FolderFails::unwritable;

    // A four-track take, and a crash while it records.
    EXPECT_EXIT (crashWhileRecordingFourTracks(), ::testing::ExitedWithCode (folderFailsCrashCode), "");

    juce::Array<juce::File> left;

    if (!inChild)
    {
        left = captures();
        ASSERT_EQ (left.size(), 4);
        ASSERT_NO_FATAL_FAILURE (makeTheFolderFail (way));
    }

    // Two starts: the first tells each recording where it waits, and why;
    // the second tells nothing. Then the folder fails the other way: told
    // again, once, with the new reason.
    for (int start = 1; start <= 4; ++start)
    {
        const auto failing = start <= 2 ? way : other;

        if (!inChild && start == 3)
        {
            ASSERT_NO_FATAL_FAILURE (makeTheFolderFail (other));
        }

        EXPECT_EXIT (startAgain (start), ::testing::ExitedWithCode (0), "");

        if (!inChild)
        {
            const auto lines = told (start);
            SCOPED_TRACE ("start " + juce::String (start) + ":\n" + lines.joinIntoString ("\n"));
            ASSERT_FALSE (lines.joinIntoString ("\n").contains ("writable ")) << "the folder could be written";
            ASSERT_FALSE (lines.contains ("capabilities kept"));
            EXPECT_EQ (lines.size(), start % 2 == 1 ? 4 : 0);

            for (const auto& capture : left)
            {
                EXPECT_TRUE (capture.existsAsFile()) << capture.getFullPathName();

                if (start % 2 == 0)
                    continue;

                const auto quoted = "\"" + capture.getFullPathName() + "\"";
                const auto its = std::find_if (lines.begin(), lines.end(), [&] (const juce::String& l)
                                               { return l.contains (quoted); });
                ASSERT_NE (its, lines.end()) << quoted;

                // Where it waits, the folder and why, and what keeps it.
                EXPECT_TRUE (its->startsWith ("waits ")) << *its;
                EXPECT_TRUE (its->contains ("\"" + root().getFullPathName() + "\"")) << *its;
                EXPECT_TRUE (its->contains (failing == FolderFails::unwritable ? "could not be written (Permission denied)" : "is missing and could not be made (Not a directory)")) << *its;
                EXPECT_TRUE (its->contains ("copy it somewhere safe")) << *its;
                EXPECT_TRUE (its->contains ("next start that can write to the recordings folder brings it back")) << *its;
            }
        }
    }

    // The folder works again: the next start brings all four back, and tells each once as such.
    if (!inChild)
    {
        ASSERT_NO_FATAL_FAILURE (mendTheFolder());
    }

    for (int start = 5; start <= 6; ++start)
    {
        EXPECT_EXIT (startAgain (start), ::testing::ExitedWithCode (0), "");

        if (!inChild)
        {
            const auto lines = told (start);
            SCOPED_TRACE ("start " + juce::String (start) + ":\n" + lines.joinIntoString ("\n"));
            EXPECT_EQ (lines.size(), start == 5 ? 4 : 0);

            for (const auto& line : lines)
            {
                EXPECT_TRUE (line.startsWith ("back ")) << line;
                EXPECT_TRUE (juce::File (line.fromFirstOccurrenceOf ("back ", false, false)).isAChildOf (root())) << line;
            }

            EXPECT_TRUE (captures().isEmpty());
        }
    }

    // Nothing is left waiting: the entries of the recordings told where they waited went with them.
    if (!inChild)
    {
        EXPECT_TRUE (RecoveredRecordings::getKeptFolder().findChildFiles (juce::File::findFiles, false, "*.waiting").isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P (Folders, RecordingRecoveryFolderFails,
                          ::testing::Values (FolderFailsCase{"Unwritable", FolderFails::unwritable},
                                             FolderFailsCase{"MissingWhereItCannotBeMade", FolderFails::missingUnderFile}),
                          [] (const ::testing::TestParamInfo<FolderFailsCase>& c)
                          { return std::string (c.param.name); });
