#include "editor/FileDialogTestSupport.h"

#include <csignal>
#include <string>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace file_dialog_test;

// The desktop's own dialog, started by the framework's launcher: a stand-in
// zenity in a folder of the test's, first on PATH.

namespace
{
    /** Where the process works: the folder itself (device and inode) and its
        path, which is empty once the folder has been removed. */
    std::tuple<dev_t, ino_t, std::string> desktopDialogWorkingFolder()
    {
        struct stat info = {};
        EXPECT_EQ (::stat (".", &info), 0);
        return {info.st_dev, info.st_ino, juce::File::getCurrentWorkingDirectory().getFullPathName().toStdString()};
    }

    /** Those of the given processes that are still children of the test
        process, alive or defunct, as "pid (name) state". Only these are
        judged: the framework starts children of its own (its look at the
        desktop's settings runs gsettings and, when that takes longer than
        it waits, never reaps it), which are no dialog's. */
    juce::StringArray desktopDialogsLeft (const juce::StringArray& dialogs)
    {
        juce::StringArray left;

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            for (const auto& pid : juce::StringArray::fromTokens (task.getChildFile ("children").loadFileAsString(), " \n", {}))
                if (pid.isNotEmpty() && dialogs.contains (pid))
                {
                    const auto stat = juce::File ("/proc/" + pid + "/stat").loadFileAsString();
                    left.add (stat.upToFirstOccurrenceOf (")", true, false) + " " + stat.fromFirstOccurrenceOf (") ", false, false).substring (0, 1));
                }

        return left;
    }

    /** A child of the test process that has ended and that nobody reaps, as
        the framework leaves its gsettings when it stops waiting for it: not a
        dialog, so never counted as one left behind. Reaped as this goes. */
    struct UnreapedOtherChild
    {
        UnreapedOtherChild()
        {
            pid = ::fork();

            if (pid == 0)
                ::_exit (0);

            const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat");
            ready = pid > 0 && testing_support::pumpUntil ([&]
                                                           { return stat.loadFileAsString().fromFirstOccurrenceOf (") ", false, false).startsWith ("Z"); });
        }

        ~UnreapedOtherChild()
        {
            if (pid > 0)
                ::waitpid (pid, nullptr, 0);
        }

        UnreapedOtherChild (const UnreapedOtherChild&) = delete;
        UnreapedOtherChild& operator= (const UnreapedOtherChild&) = delete;

        pid_t pid = -1;
        bool ready = false;
    };

    /** A stand-in zenity first on PATH (and zenity, never a kdialog of the
        machine's): the framework's own launcher starts it, moving the process
        into the dialog's folder on the way as it does for zenity. It notes
        the folder it was started in, then does what it is told. */
    struct DesktopDialogStandIn
    {
        explicit DesktopDialogStandIn (const juce::File& base)
            : bin (base.getChildFile ("bin"))
            , startedIn (base.getChildFile ("zenity-started-in"))
            , pids (base.getChildFile ("zenity-pids"))
            , neverAnswered (base.getChildFile ("zenity-never-answered"))
            , unanswered ("read answer < '" + neverAnswered.getFullPathName() + "'")
        {
            ready = bin.createDirectory().wasOk() && behave ("exit 1") && ::mkfifo (neverAnswered.getFullPathName().toRawUTF8(), 0600) == 0;
        }

        /** Whether the stand-in is in place, and the framework sees it. */
        bool isReady() const { return ready && juce::FileChooser::isPlatformDialogAvailable(); }

        /** Gives the stand-in what to do once started, and forgets where the last one started. */
        bool behave (const juce::String& then) const
        {
            const auto zenity = bin.getChildFile ("zenity");
            return zenity.replaceWithText ("#!/bin/sh\necho $$ >> '" + pids.getFullPathName() + "'\npwd -P > '" + startedIn.getFullPathName() + "'\n" + then + "\n", false, false, "\n") && zenity.setExecutePermission (true) // for the framework's look on PATH
                   && startedIn.deleteFile();
        }

        bool hasStarted() const { return startedIn.loadFileAsString().endsWithChar ('\n'); }

        /** The process of every dialog started so far (noted before it notes its folder). */
        juce::StringArray started() const { return juce::StringArray::fromLines (pids.loadFileAsString().trim()); }

        const juce::File bin, startedIn, pids;
        const juce::File neverAnswered; // a pipe nobody writes to
        const juce::String unanswered;  // waits on it, as a dialog waits for the musician
        const DialogVariable path{"PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {})};
        const DialogVariable desktop{"KDE_FULL_SESSION", std::nullopt};
        bool ready = false;
    };
} // namespace

TEST_F (FileDialogTest, TheHostKeepsItsWorkingFolderHoweverADesktopDialogEnds)
{
    // The stand-in notes the folder it was started in, then answers.
    launcher.reset();
    const DesktopDialogStandIn standIn (base);
    ASSERT_TRUE (standIn.isReady());
    const auto& startedIn = standIn.startedIn;
    const UnreapedOtherChild other; // the framework's own, say
    ASSERT_TRUE (other.ready);

    // The host's working folder; the test's own is put back at the end.
    const auto hostFolder = files.getChildFile ("host");
    struct BackToTestFolder
    {
        juce::File folder = juce::File::getCurrentWorkingDirectory();
        ~BackToTestFolder() { folder.setAsCurrentWorkingDirectory(); }
    } backToTestFolder;

    const auto cassettes = DataFolders::getCassettesFolder();
    const auto saved = cassettes.getChildFile ("Mine.cassette");
    const auto loadButton = [this]() -> HMButton&
    { return editor->getMenuArea().getButton (MenuArea::Control::load); };

    enum class Ending
    {
        answered,
        editorClosed
    };

    struct Case
    {
        const char* what;
        bool saving;          // SAVE, else LOAD
        juce::String standIn; // what the stand-in does once started
        Ending ending;
        bool hostFolderRemoved; // before the dialog opens
        std::function<bool()> answered;
        bool cassettesFolderStays;
    };

    const auto loadAnswered = [&]
    { return !loadButton().isOn(); };

    const Case cases[] = {
        {"LOAD cancelled", false, "exit 1", Ending::answered, false, loadAnswered, false},
        // The cassettes folder is made for the dialog and removed after it.
        {"the first SAVE cancelled", true, "exit 1", Ending::answered, false, [&]
         { return !cassettes.exists(); },
         false},
        {"the first SAVE open as the editor closes", true, standIn.unanswered, Ending::editorClosed, false, nullptr, false},
        {"SAVE chosen", true, "echo \"$(pwd -P)/Mine.cassette\"", Ending::answered, false, [&]
         { return saved.existsAsFile() && !savePage().isVisible(); },
         true},
        {"LOAD open as the editor closes", false, standIn.unanswered, Ending::editorClosed, false, nullptr, true},
        // Left as it is, in the very folder, not moved to one that exists.
        {"LOAD cancelled while the host works in a removed folder", false, "exit 1", Ending::answered, true, loadAnswered, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (editor == nullptr)
            editor.reset (dynamic_cast<VornakiteAudioProcessorEditor*> (processor->createEditor()));

        ASSERT_TRUE (hostFolder.createDirectory().wasOk());
        ASSERT_TRUE (hostFolder.setAsCurrentWorkingDirectory());

        if (c.hostFolderRemoved)
        {
            ASSERT_TRUE (hostFolder.deleteFile());
        }

        const auto before = desktopDialogWorkingFolder();
        ASSERT_TRUE (standIn.behave (c.standIn));

        const auto dialogFolder = c.saving ? FileDialog::getCassetteSaveFolder (*processor) : FileDialog::getCassetteLoadFolder (*processor);

        if (c.saving)
        {
            processor->showModalPage (VornakiteAudioProcessor::cassetteSavePage);
            savePage().getSaveButton().triggerClick();
        }
        else
        {
            editor->getMenuArea().openCassetteChooser();
            ASSERT_TRUE (loadButton().isOn());
        }

        // The dialog opens in its folder; the host stays where it was meanwhile.
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return startedIn.loadFileAsString().endsWithChar ('\n'); },
                                                 30000));
        EXPECT_EQ (startedIn.loadFileAsString().trim(), dialogFolder.getFullPathName());
        EXPECT_EQ (desktopDialogWorkingFolder(), before);

        if (c.ending == Ending::editorClosed)
        {
            editor.reset(); // the dialog goes with it, and so does its process
            ASSERT_FALSE (standIn.started().isEmpty());
            const auto left = desktopDialogsLeft (standIn.started());
            EXPECT_TRUE (left.isEmpty()) << "left alive or defunct: " << left.joinIntoString (", ");
        }
        else
            ASSERT_TRUE (testing_support::pumpUntil (c.answered, 30000));

        EXPECT_EQ (desktopDialogWorkingFolder(), before);
        EXPECT_EQ (cassettes.isDirectory(), c.cassettesFolderStays);

        if (editor != nullptr)
            processor->closeModalPage (VornakiteAudioProcessor::cassetteSavePage);
    }
}

namespace
{
    /** Starts a child of the host on the message thread while the framework
        looks on PATH for the dialog's program (its `which`, a stand-in here),
        that is between the framework being asked for the dialog and the
        dialog's process having started. The stand-in `which` sends SIGUSR1
        and waits on a pipe until the child has been started. */
    struct DesktopDialogHostChild
    {
        static inline volatile sig_atomic_t messageThread = 0;
        static inline volatile sig_atomic_t status = 0; // the child's exit status
        static inline volatile sig_atomic_t child = 0;
        static inline volatile sig_atomic_t startedFd = -1;

        /** Runs on whichever thread the signal reaches: passed on to the
            message thread, it starts the child there. Only system calls, so
            that it may interrupt anything. */
        static void onSignal (int)
        {
            if ((int) ::syscall (SYS_gettid) != messageThread)
            {
                ::syscall (SYS_tgkill, ::getpid(), messageThread, SIGUSR1);
                return;
            }

            if (child != 0)
                return;

            // A fork: the child ends at once with its status.
            const auto pid = ::syscall (SYS_clone, SIGCHLD, 0, 0, 0, 0);

            if (pid == 0)
                ::syscall (SYS_exit_group, (int) status);

            child = (sig_atomic_t) pid;
            ::syscall (SYS_write, (int) startedFd, "\n", 1);
        }

        DesktopDialogHostChild (const juce::File& bin, const juce::File& folder, int exitStatus)
            : started (folder.getChildFile ("host-child-started"))
            , armed (folder.getChildFile ("host-child-armed"))
        {
            const auto which = bin.getChildFile ("which");
            ready = folder.createDirectory().wasOk() && ::mkfifo (started.getFullPathName().toRawUTF8(), 0600) == 0 && which.replaceWithText ("#!/bin/sh\nif rm '" + armed.getFullPathName() + "' 2>/dev/null; then\n" + "    kill -USR1 $PPID && read started < '" + started.getFullPathName() + "'\nfi\n" + "command -v \"$1\" > /dev/null\n", false, false, "\n") && which.setExecutePermission (true) && armed.create().wasOk();

            // Opened for reading and writing, it never blocks; the line written stays until read.
            startedFd = ::open (started.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
            messageThread = (sig_atomic_t)::syscall (SYS_gettid);
            status = exitStatus;
            child = 0;

            struct sigaction action = {};
            action.sa_handler = onSignal;
            action.sa_flags = SA_RESTART;
            ::sigemptyset (&action.sa_mask);
            ready = ready && startedFd >= 0 && ::sigaction (SIGUSR1, &action, &previous) == 0;
        }

        ~DesktopDialogHostChild()
        {
            ::sigaction (SIGUSR1, &previous, nullptr);
            ::close ((int) startedFd);
            startedFd = -1;
        }

        DesktopDialogHostChild (const DesktopDialogHostChild&) = delete;
        DesktopDialogHostChild& operator= (const DesktopDialogHostChild&) = delete;

        const juce::File started, armed;
        struct sigaction previous = {};
        bool ready = false;
    };
} // namespace

TEST_F (FileDialogTest, OnlyTheDesktopDialogsOwnProcessIsWaitedFor)
{
    // A child the host starts on the message thread while the dialog's
    // process starts is the host's to wait for: the editor closing with the
    // dialog open leaves it alone, exit status and all.
    launcher.reset();
    const DesktopDialogStandIn standIn (base);
    ASSERT_TRUE (standIn.isReady());
    ASSERT_TRUE (standIn.behave (standIn.unanswered));
    const UnreapedOtherChild other; // the framework's own, say
    ASSERT_TRUE (other.ready);

    struct Case
    {
        const char* what;
        bool saving; // SAVE, else LOAD
        int exitStatus;
    };

    const Case cases[] = {
        {"LOAD open as the editor closes", false, 7},
        {"SAVE open as the editor closes", true, 9},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (editor == nullptr)
            editor.reset (dynamic_cast<VornakiteAudioProcessorEditor*> (processor->createEditor()));

        ASSERT_TRUE (standIn.behave (standIn.unanswered));
        const DesktopDialogHostChild host (standIn.bin, base.getChildFile (c.saving ? "save" : "load"), c.exitStatus);
        ASSERT_TRUE (host.ready);

        if (c.saving)
        {
            processor->showModalPage (VornakiteAudioProcessor::cassetteSavePage);
            savePage().getSaveButton().triggerClick();
        }
        else
        {
            editor->getMenuArea().openCassetteChooser();
        }

        // The stand-in `which` waits until the host's child has started.
        ASSERT_TRUE (testing_support::pumpUntil ([]
                                                 { return DesktopDialogHostChild::child != 0; },
                                                 30000))
            << "the host's child was not started while the dialog started";
        const auto child = (pid_t) DesktopDialogHostChild::child;
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return standIn.hasStarted(); },
                                                 30000));

        editor.reset(); // the dialog goes with it, and its process is waited for

        int status = 0;
        EXPECT_EQ (::waitpid (child, &status, 0), child) << "the host's child was waited for by the dialog";
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == c.exitStatus) << status;

        ASSERT_FALSE (standIn.started().isEmpty());
        const auto left = desktopDialogsLeft (standIn.started());
        EXPECT_TRUE (left.isEmpty()) << "left alive or defunct: " << left.joinIntoString (", ");
    }
}
