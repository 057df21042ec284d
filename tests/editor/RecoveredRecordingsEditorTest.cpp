// The recordings a startup recovery brings back, told whenever they come
// back: an editor on the screen tells one as it arrives (a recordings disk
// that holds the recovery until after the editor opened); one brought back
// with no editor open is told by the next that shows, not by one a host
// makes and destroys at once; one that no editor told before its process
// ended is told once by the next process's first editor, and by none after.
// One an editor claimed and closed before it showed is told once, by the
// next editor of the process or, with none here any more, of a later one.

#include "RecoveredRecordingsOnScreen.h"

#include "common/DataFolders.h"
#include "common/LeavableThread.h"
#include "editor/MainArea.h"
#include "engine/recovery/RecordingRecovery.h"
#include "support/HeldCalls.h"
#include "support/LeftCaptures.h"
#include "support/UntoldRecordings.h"
#include "widgets/GUIAssets.h"

#include <chrono>
#include <cstdlib>

namespace
{
    constexpr int recoveredEditorBoundMs = 20000;

    /** The environment variable through which a child process finds the folders its test made. */
    constexpr const char* recoveredEditorFoldersVariable = "DRAVOLUNE_TEST_RECOVERED_EDITOR_FOLDERS";

    /** Folders of the test's own (a child process of the test finds the
        same): the temporary folder a process left a capture in, the
        recordings, and the data folders (the kept entries among them). */
    struct RecoveredRecordingsEditor : ::testing::Test
    {
        static juce::File makeBase()
        {
            if (const char* inherited = std::getenv (recoveredEditorFoldersVariable))
                return juce::File (inherited);

            const auto made = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("recovered editor", "", false);
            made.createDirectory();
            return made;
        }

        const juce::File base = makeBase();
        const bool inChild = std::getenv (recoveredEditorFoldersVariable) != nullptr;
        const juce::File temporary = base.getChildFile ("tmp");
        const juce::File root = base.getChildFile ("Recordings");
        const juce::File capture = temporary.getChildFile ("Dravolune recording 5eed0042.wav");
        DataFolders::ScopedOverride folders{base.getChildFile ("data")};
        EditorDefaultLookAndFeel::Scope fonts;
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};

        void SetUp() override
        {
            // No worker of another test is still left to end, nor any recording of another test untold.
            ASSERT_TRUE (LeavableThread::waitUntilNoneLeftBehind (recoveredEditorBoundMs));
            testing_support::takeAllUntold();
        }

        void TearDown() override
        {
            EXPECT_TRUE (LeavableThread::waitUntilNoneLeftBehind (recoveredEditorBoundMs));
            testing_support::takeAllUntold();

            if (!inChild)
            {
                ::unsetenv (recoveredEditorFoldersVariable);
                base.deleteRecursively();
            }
        }

        /** A capture an ended process left behind. */
        void leaveCapture() const
        {
            temporary.createDirectory();
            const auto bytes = testing_support::leftCapture (2, 48000.0, 9600);
            ASSERT_TRUE (capture.replaceWithData (bytes.getData(), bytes.getSize()));
        }

        /** The take it was brought back as. */
        juce::Array<juce::File> takes() const { return root.findChildFiles (juce::File::findFiles, true, "Take *.wav"); }

        juce::File toldFile (int process) const { return base.getChildFile ("told " + juce::String (process)); }

        juce::Array<juce::File> marks() const
        {
            return RecoveredRecordings::getKeptFolder().findChildFiles (juce::File::findFiles, false, "*.untold");
        }

        /** An editor on the screen claims what is untold, and closes while
            the list's worker is held in that claim, at the disk: before it
            could show it. */
        static void claimAndCloseBeforeShowing()
        {
            struct Release
            {
                std::shared_ptr<testing_support::HeldCall> held = std::make_shared<testing_support::HeldCall>();
                ~Release() { held->released.signal(); }
            } release;

            auto held = release.held;
            auto processor = std::make_unique<VornakiteAudioProcessor>();
            const RecoveredRecordings::ScopedKeptFolderHold hold ([held]
                                                                  { held->hold(); });
            auto editor = testing_support::showEditor (*processor);
            ASSERT_TRUE (testing_support::pumpUntil ([held]
                                                     { return held->entered.wait (0); },
                                                     recoveredEditorBoundMs));
            EXPECT_FALSE (testing_support::noticeOf (*editor).isVisible());
            EXPECT_TRUE (RecoveredRecordings::hasUntold());

            editor->removeFromDesktop();
            editor.reset();
        }

        /** Runs in a child process: the plug-in made as a host's start makes
            it, whose recovery brings the capture back; the process ends
            before any editor opens. */
        [[noreturn]] void bringBackWithoutEditor() const
        {
            const RecordingRecovery::ScopedAutomaticStartForTests start ({temporary, root});
            auto processor = std::make_unique<VornakiteAudioProcessor>();

            if (!testing_support::spinUntil ([this]
                                             { return RecoveredRecordings::hasUntold() && !capture.exists(); },
                                             recoveredEditorBoundMs))
                std::_Exit (2);

            processor.reset();
            std::exit (0);
        }

        /** Runs in a child process: the plug-in made again, its editor on the
            screen until it told all there was (its recovery's load of what
            earlier processes kept done first); what its notice says goes to
            toldFile (process). */
        [[noreturn]] void openEditorAndTell (int process) const
        {
            const RecordingRecovery::ScopedAutomaticStartForTests start ({temporary, root});
            auto processor = std::make_unique<VornakiteAudioProcessor>();

            // Whoever loads first (the recovery's worker or this call), it is done when this returns.
            RecoveredRecordings::loadKept();

            testing_support::tellOnScreenAndExit (std::move (processor), toldFile (process), recoveredEditorBoundMs);
        }
    };
} // namespace

TEST_F (RecoveredRecordingsEditor, ARecordingBroughtBackIsToldByTheEditorOnTheScreenWhenItArrives)
{
    struct Row
    {
        const char* name;
        bool editorFirst; // on the screen while the recovery is held in the recordings disk
    };

    for (const auto& row : {Row{"an editor open as it arrives", true}, Row{"no editor open as it arrives", false}})
    {
        SCOPED_TRACE (row.name);
        ASSERT_NO_FATAL_FAILURE (leaveCapture());
        auto held = std::make_shared<testing_support::HeldCall>();
        const RecordingRecovery::ScopedAutomaticStartForTests start ({temporary, root});
        std::unique_ptr<VornakiteAudioProcessor> processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor;

        {
            const RecordingRecovery::ScopedRecordingsHold hold ([held]
                                                                { held->hold(); });
            processor = std::make_unique<VornakiteAudioProcessor>();
            ASSERT_TRUE (held->entered.wait (recoveredEditorBoundMs));

            if (row.editorFirst)
            {
                editor = testing_support::showEditor (*processor);
                testing_support::runMessageLoop (50);
                EXPECT_FALSE (testing_support::noticeOf (*editor).isVisible());
            }

            held->released.signal();
        }

        if (!row.editorFirst)
        {
            ASSERT_TRUE (testing_support::spinUntil ([]
                                                     { return RecoveredRecordings::hasUntold(); },
                                                     recoveredEditorBoundMs));

            // An editor a host makes and destroys at once takes none of it.
            std::unique_ptr<juce::AudioProcessorEditor> (processor->createEditor()).reset();
            EXPECT_TRUE (RecoveredRecordings::hasUntold());
            editor = testing_support::showEditor (*processor);
        }

        auto& notice = testing_support::noticeOf (*editor);
        const auto waited = std::chrono::steady_clock::now();
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return notice.isVisible() && takes().size() == 1 && notice.getText().contains ("\"" + takes()[0].getFullPathName() + "\""); },
                                                 recoveredEditorBoundMs))
            << notice.getText();
        RecordProperty (row.editorFirst ? "toldWhileOpenMilliseconds" : "toldWhenOpenedMilliseconds",
                        (int) std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - waited).count());

        EXPECT_EQ (notice.getTitle(), "Recordings brought back");
        EXPECT_EQ (notice.getText().indexOf ("Brought back"), notice.getText().lastIndexOf ("Brought back")) << "told twice: " << notice.getText();
        EXPECT_FALSE (RecoveredRecordings::hasUntold());
        EXPECT_FALSE (capture.exists());

        editor->removeFromDesktop();
        editor.reset();
        processor.reset();
        ASSERT_TRUE (LeavableThread::waitUntilNoneLeftBehind (recoveredEditorBoundMs));
        root.deleteRecursively();
    }
}

TEST_F (RecoveredRecordingsEditor, OneNoEditorToldBeforeItsProcessEndedIsToldOnceByTheNextProcesssFirstEditor)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    ::setenv (recoveredEditorFoldersVariable, base.getFullPathName().toRawUTF8(), 1);

    // (Each child runs this body again up to its own statement: it leaves nothing.)
    if (!inChild)
    {
        ASSERT_NO_FATAL_FAILURE (leaveCapture());
    }

    // A process brings it back and ends with no editor: it is kept, untold.
    EXPECT_EXIT (bringBackWithoutEditor(), ::testing::ExitedWithCode (0), "");
    ASSERT_EQ (takes().size(), 1);
    const auto quoted = "\"" + takes()[0].getFullPathName() + "\"";
    const auto kept = RecoveredRecordings::getKeptFolder();
    EXPECT_EQ (kept.findChildFiles (juce::File::findFiles, false, "*.xml").size(), 1);
    EXPECT_EQ (kept.findChildFiles (juce::File::findFiles, false, "*.untold").size(), 1);

    // The next process's first editor tells it, once.
    EXPECT_EXIT (openEditorAndTell (2), ::testing::ExitedWithCode (0), "");
    const auto told = toldFile (2).loadFileAsString();
    EXPECT_TRUE (told.startsWith ("Recordings brought back\n")) << told;
    EXPECT_TRUE (told.contains (quoted)) << told;
    EXPECT_EQ (told.indexOf (quoted), told.lastIndexOf (quoted)) << told;
    EXPECT_TRUE (kept.findChildFiles (juce::File::findFiles, false, "*.untold").isEmpty());

    // A third process tells nothing.
    EXPECT_EXIT (openEditorAndTell (3), ::testing::ExitedWithCode (0), "");
    EXPECT_TRUE (toldFile (3).existsAsFile());
    EXPECT_TRUE (toldFile (3).loadFileAsString().isEmpty()) << toldFile (3).loadFileAsString();
    EXPECT_EQ (takes().size(), 1);
}

TEST_F (RecoveredRecordingsEditor, OneAnEditorClaimedAndClosedBeforeShowingIsToldOnceByTheNextEditor)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    ::setenv (recoveredEditorFoldersVariable, base.getFullPathName().toRawUTF8(), 1);

    struct Row
    {
        const char* name;
        bool editorHere; // the next editor opens in this process; else none here any more
        int child;       // the later process's number
    };

    // (Each child runs this body again up to its own statement: it claims nothing.)
    for (const auto& row : {Row{"the next editor of this process", true, 2}, Row{"no editor here any more, a later process's", false, 3}})
    {
        SCOPED_TRACE (row.name);
        const RecoveredRecordings::Recording r{root.getChildFile ("2026-12-16/Take " + juce::String (row.child) + ".wav"),
                                               juce::Time (2026, 11, 16, 14, row.child, 7),
                                               2.5,
                                               {}};
        const auto quoted = "\"" + r.file.getFullPathName() + "\"";

        if (!inChild)
        {
            // (Its take has its name and holds something: a later process tells only such a one.)
            ASSERT_TRUE (r.file.getParentDirectory().createDirectory().wasOk() && r.file.replaceWithText ("take"));
            RecoveredRecordings::add (r);
            ASSERT_EQ (marks().size(), 1);
            ASSERT_NO_FATAL_FAILURE (claimAndCloseBeforeShowing());

            if (row.editorHere)
            {
                // Given back, the next editor tells it, once.
                auto processor = std::make_unique<VornakiteAudioProcessor>();
                auto editor = testing_support::showEditor (*processor);
                auto& notice = testing_support::noticeOf (*editor);
                ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                         { return notice.isVisible() && !RecoveredRecordings::hasUntold(); },
                                                         recoveredEditorBoundMs))
                    << notice.getText();
                EXPECT_EQ (notice.getTitle(), "Recordings brought back");
                EXPECT_TRUE (notice.getText().contains (quoted)) << notice.getText();
                EXPECT_EQ (notice.getText().indexOf (quoted), notice.getText().lastIndexOf (quoted)) << "told twice: " << notice.getText();
                editor->removeFromDesktop();
                editor.reset();
            }
            else
            {
                // Given back, it is untold on the disk again, for any process.
                ASSERT_TRUE (testing_support::spinUntil ([this]
                                                         { return marks().size() == 1; },
                                                         recoveredEditorBoundMs));
            }
        }

        EXPECT_EXIT (openEditorAndTell (row.child), ::testing::ExitedWithCode (0), "");

        if (!inChild)
        {
            const auto told = toldFile (row.child).loadFileAsString();

            if (row.editorHere)
            {
                EXPECT_TRUE (told.isEmpty()) << told;
            }
            else
            {
                EXPECT_TRUE (told.startsWith ("Recordings brought back\n")) << told;
                EXPECT_TRUE (told.contains (quoted)) << told;
                EXPECT_EQ (told.indexOf (quoted), told.lastIndexOf (quoted)) << told;
                EXPECT_TRUE (testing_support::takeAllUntold().empty()) << "told here too";
            }

            EXPECT_FALSE (RecoveredRecordings::hasUntold());
            EXPECT_TRUE (marks().isEmpty());
        }
    }
}
