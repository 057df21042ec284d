// A recording the startup recovery leaves where it lies, because nothing
// proves that what made it ended (its folder takes no locks: a share, or a
// local disk with no scan that saw every process), is told once, with its
// place and what the musician can do with it: by the editor on the screen,
// not by a second editor, not by the next start. One a live process holds
// (its lock, or a descriptor of it seen), and anything that is no capture of
// ours, is never mentioned. Once a start takes it, it is told as brought back.

#include "RecoveredRecordingsOnScreen.h"

#include "common/DataFolders.h"
#include "common/LeavableThread.h"
#include "editor/MainArea.h"
#include "engine/recording/RecordingOwnership.h"
#include "engine/recovery/OpenFileScan.h"
#include "engine/recovery/RecordingRecovery.h"
#include "support/LeftCaptures.h"
#include "support/UntoldRecordings.h"
#include "widgets/GUIAssets.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <unistd.h>

namespace
{
    constexpr int waitingEditorBoundMs = 20000;

    /** The environment variable through which a child process finds the folders its test made. */
    constexpr const char* waitingEditorFoldersVariable = "DRAVOLUNE_TEST_WAITING_EDITOR_FOLDERS";

    /** Who has the capture open as the recovery looks. */
    enum class WaitingHolder
    {
        none,     ///< its maker ended
        ownLock,  ///< a live maker holds its lock (a folder that takes locks)
        seenOpen, ///< a live maker keeps it open where locks fail, and the scan sees it
        aLink     ///< no capture: a link in the temporary folder under a capture's name
    };

    struct WaitingRow
    {
        const char* name;
        WaitingHolder holder;
        bool locksFail;
        bool share;
        const char* advice; // what the notice says of it; none: nothing is told
    };

    void PrintTo (const WaitingRow& row, std::ostream* os) { *os << row.name; }

    /** Folders of the test's own (a child process of the test finds the
        same): the temporary folder the capture lies in, the recordings, and
        the data folders (where what was told is kept). */
    class RecoveredRecordingsWaiting : public ::testing::TestWithParam<WaitingRow>
    {
    protected:
        static juce::File makeBase()
        {
            if (const char* inherited = std::getenv (waitingEditorFoldersVariable))
                return juce::File (inherited);

            const auto made = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("waiting editor", "", false);
            made.createDirectory();
            return made;
        }

        const juce::File base = makeBase();
        const bool inChild = std::getenv (waitingEditorFoldersVariable) != nullptr;
        const juce::File temporary = base.getChildFile ("tmp");
        const juce::File root = base.getChildFile ("Recordings");
        // A name of its own each time, as every capture has: one place and
        // inode (the disk may give a removed file's again) are one recording.
        const juce::File capture = temporary.getChildFile ("Dravolune recording " + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8) + ".wav");
        DataFolders::ScopedOverride folders{base.getChildFile ("data")};
        EditorDefaultLookAndFeel::Scope fonts;
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};

        void SetUp() override
        {
            GTEST_FLAG_SET (death_test_style, "threadsafe");
            ::setenv (waitingEditorFoldersVariable, base.getFullPathName().toRawUTF8(), 1);
            temporary.createDirectory();
            root.createDirectory();

            // No worker of another test is still left to end, nor any recording of another test untold.
            ASSERT_TRUE (LeavableThread::waitUntilNoneLeftBehind (waitingEditorBoundMs));
            testing_support::takeAllUntold();
        }

        void TearDown() override
        {
            EXPECT_TRUE (LeavableThread::waitUntilNoneLeftBehind (waitingEditorBoundMs));
            testing_support::takeAllUntold();

            if (!inChild)
            {
                ::unsetenv (waitingEditorFoldersVariable);

                // A failed test keeps them, in the test program's temporary folder.
                if (!HasFailure())
                    base.deleteRecursively();
            }
        }

        juce::File toldFile (int process) const { return base.getChildFile ("told " + juce::String (process)); }

        /** Runs in a child process: a later start of the plug-in (after a
            restart of the computer, when asked), its recovery run, then its
            editor on the screen until it told all there was; what its notice
            says goes to toldFile (process). */
        [[noreturn]] void startAgain (int process, bool afterARestart) const
        {
            std::optional<OpenFileScan::ScopedBootTimeForTests> restarted;

            if (afterARestart)
                restarted.emplace (juce::Time::getCurrentTime() + juce::RelativeTime::minutes (1));

            RecordingRecovery::run ({temporary, root});
            auto processor = std::make_unique<VornakiteAudioProcessor>();
            testing_support::tellOnScreenAndExit (std::move (processor), toldFile (process), waitingEditorBoundMs);
        }
    };
} // namespace

TEST_P (RecoveredRecordingsWaiting, ARecordingLeftWhereLocksFailIsToldOnceWithItsPlace)
{
    const auto& row = GetParam();
    std::optional<RecordingOwnership::ScopedFailingLocks> noLocks;
    std::optional<OpenFileScan::ScopedShareForTests> share;
    std::optional<OpenFileScan::ScopedUnreadableForTests> noCompleteScan;

    if (row.locksFail)
        noLocks.emplace (base, ENOLCK);

    if (row.share)
        share.emplace (base);

    // This process's own descriptors count as unreadable, so that no scan
    // is complete, as root or not; but where its maker's open descriptor is
    // to be seen, this process is that maker.
    if (row.holder != WaitingHolder::seenOpen)
        noCompleteScan.emplace ((int) ::getpid());

    const auto quoted = "\"" + capture.getFullPathName() + "\"";

    // (Each child runs this body again up to its own statement: it makes nothing.)
    if (!inChild)
    {
        const auto bytes = testing_support::leftCapture (2, 48000.0, 9600);
        std::shared_ptr<RecordingOwnership> maker;
        juce::String failure;

        if (row.holder == WaitingHolder::aLink)
        {
            const auto elsewhere = base.getChildFile ("elsewhere.wav");
            ASSERT_TRUE (elsewhere.replaceWithData (bytes.getData(), bytes.getSize()));
            ASSERT_TRUE (elsewhere.createSymbolicLink (capture, true));
        }
        else if (row.holder == WaitingHolder::none)
        {
            ASSERT_TRUE (capture.replaceWithData (bytes.getData(), bytes.getSize()));
        }
        else
        {
            maker = RecordingOwnership::createHeld (capture, failure);
            ASSERT_NE (maker, nullptr) << failure;
            ASSERT_EQ (maker->isLocked(), !row.locksFail);
            ASSERT_EQ (::write (maker->getDescriptor(), bytes.getData(), bytes.getSize()), (ssize_t) bytes.getSize());
        }

        const auto contents = [this]
        {
            juce::MemoryBlock read;
            capture.loadFileAsData (read);
            return read;
        };

        const auto before = contents();
        const auto outcome = RecordingRecovery::run ({temporary, root});
        EXPECT_TRUE (outcome.recovered.empty());
        EXPECT_EQ (outcome.heldElsewhere, row.holder == WaitingHolder::aLink ? 0 : 1);
        EXPECT_TRUE (contents() == before) << "it stays as it was";

        if (row.advice == nullptr)
        {
            // Nothing to tell: the recovery kept nothing of it to tell.
            EXPECT_FALSE (RecoveredRecordings::hasUntold());
            std::vector<RecoveredRecordings::Waiting> waiting;
            EXPECT_TRUE (testing_support::takeAllUntold (waitingEditorBoundMs, &waiting).empty());
            EXPECT_TRUE (waiting.empty());
            return;
        }

        // The editor on the screen tells it, once, with its place and what to do.
        auto processor = std::make_unique<VornakiteAudioProcessor>();
        auto editor = testing_support::showEditor (*processor);
        auto& notice = testing_support::noticeOf (*editor);
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return notice.isVisible() && !RecoveredRecordings::hasUntold(); },
                                                 waitingEditorBoundMs))
            << notice.getText();

        const auto text = notice.getText();
        EXPECT_EQ (notice.getTitle(), "Recordings waiting");
        EXPECT_TRUE (text.startsWith ("A recording of 0.20 s from ")) << text;
        EXPECT_TRUE (text.contains ("waits in " + quoted)) << text;
        EXPECT_EQ (text.indexOf (quoted), text.lastIndexOf (quoted)) << "told twice: " << text;
        EXPECT_TRUE (text.contains (row.advice)) << text;

        // Not by a second editor.
        auto second = testing_support::showEditor (*processor);
        testing_support::runMessageLoop (50);
        EXPECT_FALSE (testing_support::noticeOf (*second).isVisible()) << testing_support::noticeOf (*second).getText();
        EXPECT_FALSE (RecoveredRecordings::hasUntold());

        second->removeFromDesktop();
        second.reset();
        editor->removeFromDesktop();
        editor.reset();
        processor.reset();
    }

    if (row.advice == nullptr)
        return;

    // Not by the next start.
    EXPECT_EXIT (startAgain (2, false), ::testing::ExitedWithCode (0), "");

    if (!inChild)
    {
        EXPECT_TRUE (toldFile (2).existsAsFile());
        EXPECT_TRUE (toldFile (2).loadFileAsString().isEmpty()) << toldFile (2).loadFileAsString();
        EXPECT_TRUE (capture.existsAsFile());
    }

    if (row.share)
        return;

    // On a local disk, the first start after a restart takes it: told as brought back.
    EXPECT_EXIT (startAgain (3, true), ::testing::ExitedWithCode (0), "");

    if (!inChild)
    {
        const auto told = toldFile (3).loadFileAsString();
        const auto takes = root.findChildFiles (juce::File::findFiles, true, "Take *.wav");
        ASSERT_EQ (takes.size(), 1) << told;
        EXPECT_TRUE (told.startsWith ("Recordings brought back\nBrought back a recording of 0.20 s")) << told;
        EXPECT_TRUE (told.contains ("\"" + takes[0].getFullPathName() + "\"")) << told;
        EXPECT_FALSE (told.contains ("waits")) << told;
        EXPECT_FALSE (capture.exists());
    }
}

INSTANTIATE_TEST_SUITE_P (Holders, RecoveredRecordingsWaiting,
                          ::testing::Values (WaitingRow{"OnAShare", WaitingHolder::none, true, true, "It lies on a share without file locks, where the plug-in never takes it: it opens in any audio program, there or moved elsewhere."},
                                             WaitingRow{"OnALocalDiskWithNoCompleteScan", WaitingHolder::none, true, false, "This computer may empty that folder when it restarts: to keep the recording, copy it somewhere safe first;"},
                                             WaitingRow{"HeldByALiveMakersLock", WaitingHolder::ownLock, false, false, nullptr},
                                             WaitingRow{"SeenOpenByALiveMakerOnAShare", WaitingHolder::seenOpen, true, true, nullptr},
                                             WaitingRow{"SeenOpenByALiveMakerOnALocalDisk", WaitingHolder::seenOpen, true, false, nullptr},
                                             WaitingRow{"ALinkUnderACapturesName", WaitingHolder::aLink, true, true, nullptr}),
                          [] (const ::testing::TestParamInfo<WaitingRow>& row)
                          { return std::string (row.param.name); });
