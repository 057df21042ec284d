#include "FileDialog.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "common/DataFolders.h"
#include "core/VornakiteAudioProcessor.h"
#include "engine/SampleLocation.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    FileDialog::Launcher& testLauncher()
    {
        static FileDialog::Launcher launcher;
        return launcher;
    }

    std::optional<bool>& nativeDialogsOverride()
    {
        static std::optional<bool> allowed;
        return allowed;
    }

    bool useNativeDialogs()
    {
        if (const auto allowed = nativeDialogsOverride(); allowed.has_value())
            return *allowed && juce::FileChooser::isPlatformDialogAvailable();

        return juce::FileChooser::isPlatformDialogAvailable();
    }

    bool isUsableFolder (const juce::File& folder)
    {
        return folder.getFullPathName().isNotEmpty() && folder.isDirectory() && folder != juce::File ("/");
    }

    /** Puts the process's working folder back when it goes. The framework's
        launcher moves the whole process into the dialog's folder for zenity
        (which opens in the folder it is started in) and never moves it back;
        the folder is the host's, so it returns to what it was.

        The folder is held open rather than named: the process returns to the
        very folder it was in, even when that has been renamed or removed
        meanwhile, as if no dialog had opened. A process out of descriptors
        returns to the folder's path instead. */
    class DialogWorkingFolder
    {
    public:
        DialogWorkingFolder() = default;

        ~DialogWorkingFolder()
        {
            if (held >= 0)
            {
                [[maybe_unused]] const bool back = ::fchdir (held) == 0;
                ::close (held);
            }
            else if (path != juce::File())
            {
                path.setAsCurrentWorkingDirectory();
            }
        }

        DialogWorkingFolder (const DialogWorkingFolder&) = delete;
        DialogWorkingFolder& operator= (const DialogWorkingFolder&) = delete;

    private:
        const int held = ::open (".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        const juce::File path = held < 0 ? juce::File::getCurrentWorkingDirectory() : juce::File();
    };

    /** The processes this thread has started and not yet waited for. */
    std::vector<pid_t> childrenOfThisThread()
    {
        std::vector<pid_t> children;
        const auto list = juce::File ("/proc/self/task/" + juce::String ((int) ::gettid()) + "/children").loadFileAsString();

        for (const auto& number : juce::StringArray::fromTokens (list, " \n", {}))
            if (number.isNotEmpty())
                children.push_back ((pid_t) number.getIntValue());

        return children;
    }

    /** The file `name` starts, found on PATH as the framework's launcher
        (execvp) finds it from the working folder it starts the dialog in;
        juce::File() when there is none. */
    juce::File findDialogProgram (const char* name)
    {
        const char* path = std::getenv ("PATH");
        const auto folders = juce::StringArray::fromTokens (path != nullptr ? path : "/bin:/usr/bin", ":", {});

        for (const auto& folder : folders)
        {
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (folder.isEmpty() ? juce::String (".") : folder).getChildFile (name);

            if (file.existsAsFile() && ::access (file.getFullPathName().toRawUTF8(), X_OK) == 0)
                return file;
        }

        return {};
    }

    /** The desktop dialog's program, picked as the framework picks it: kdialog
        in a KDE session or where there is no zenity, else zenity. */
    juce::File desktopDialogProgram()
    {
        const auto kdialog = findDialogProgram ("kdialog");
        const bool kdeSession = juce::SystemStats::getEnvironmentVariable ("KDE_FULL_SESSION", {}).equalsIgnoreCase ("true");

        if (kdialog != juce::File() && (kdeSession || findDialogProgram ("zenity") == juce::File()))
            return kdialog;

        return findDialogProgram ("zenity");
    }

    /** Whether `path` (relative ones from the folder `folderFd`) is the file `program`. */
    bool isDialogProgramFile (int folderFd, const char* path, const struct stat& program)
    {
        struct stat file = {};
        return ::fstatat (folderFd, path, &file, 0) == 0 && file.st_dev == program.st_dev && file.st_ino == program.st_ino;
    }

    /** Whether the child `pid`, named by `pidfd`, runs the desktop dialog's
        `program`: its executable is that file, or, for a program that is a
        script, its interpreter was given that file (the kernel puts the
        script's path after the interpreter and its one optional argument).

        A child that has not started a program yet still runs the host's own
        executable, and one that has ended shows none: neither counts. What
        /proc showed was that very child's when the pidfd still names a
        process afterwards: until it is waited for its number goes to no
        other. */
    bool runsDialogProgram (pid_t pid, int pidfd, const juce::File& program)
    {
        struct stat wanted = {};

        if (program == juce::File() || ::stat (program.getFullPathName().toRawUTF8(), &wanted) != 0)
            return false;

        const auto proc = "/proc/" + std::to_string (pid);
        bool runs = isDialogProgramFile (AT_FDCWD, (proc + "/exe").c_str(), wanted);

        if (!runs)
        {
            std::string cmdline (4096, '\0');
            const int cmdlineFd = ::open ((proc + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
            const auto length = cmdlineFd >= 0 ? ::read (cmdlineFd, cmdline.data(), cmdline.size()) : -1;
            cmdline.resize (length > 0 ? (size_t) length : 0);

            if (cmdlineFd >= 0)
                ::close (cmdlineFd);

            // argv[0] is the interpreter; the script is argv[1] or argv[2].
            std::vector<std::string> arguments;

            for (size_t start = 0; start < cmdline.size() && arguments.size() < 3;)
            {
                const auto end = std::min (cmdline.find ('\0', start), cmdline.size());
                arguments.push_back (cmdline.substr (start, end - start));
                start = end + 1;
            }

            if (const int folder = ::open ((proc + "/cwd").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); folder >= 0)
            {
                for (size_t index = 1; index < arguments.size() && !runs; ++index)
                    runs = !arguments[index].empty() && isDialogProgramFile (folder, arguments[index].c_str(), wanted);

                ::close (folder);
            }
        }

        return runs && ::syscall (SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0;
    }

    /** Longest wait for a killed dialog's process to end. */
    constexpr int dialogExitWaitMs = 1000;

    /** Waits for the desktop dialog's process through its pidfd (which
        names that very process, never a later one given its number), at most
        dialogExitWaitMs, then closes the pidfd. One the framework already
        waited for is left as it is. */
    void reapDialogProcess (int pidfd)
    {
        pollfd exited{pidfd, POLLIN, 0};

        if (::poll (&exited, 1, dialogExitWaitMs) > 0)
        {
            siginfo_t info{};
            ::waitid (P_PIDFD, (id_t) pidfd, &info, WEXITED | WNOHANG);
        }

        ::close (pidfd);
    }

    /** The framework's default box size, shrunk to fit the window with a margin. */
    constexpr int boxWidth = 600, boxHeight = 500, boxMargin = 12;
} // namespace

//==============================================================================
/** The framework's dialog box over the window, with a typed path opening at
    the first Return. */
class FileDialog::Box
{
public:
    Box (const Request& request, juce::Component& parent)
        : filter (request.patterns.isNotEmpty() ? request.patterns : juce::String ("*"), "*", {})
        , browser (request.flags, request.start, &filter, nullptr)
        , dialog (request.title, {}, browser, (request.flags & juce::FileBrowserComponent::warnAboutOverwriting) != 0,
                  browser.findColour (juce::AlertWindow::backgroundColourId), &parent)
    {
        // The file name box navigates on Return when the text holds a path;
        // a path to a file is then taken at once instead of at a second Return.
        for (auto* child : browser.getChildren())
        {
            if (auto* nameBox = dynamic_cast<juce::TextEditor*> (child))
            {
                auto navigate = nameBox->onReturnKey;
                nameBox->onReturnKey = [this, nameBox, navigate]
                {
                    const auto typed = nameBox->getText().trim();

                    if (navigate)
                        navigate();

                    if (!typed.containsChar (juce::File::getSeparatorChar()))
                        return;

                    const auto file = browser.getRoot().getChildFile (typed);
                    const bool saving = browser.isSaveMode();

                    if (!file.isDirectory() && (saving || file.existsAsFile()))
                        browser.fileDoubleClicked (file);
                };
            }
        }

        const auto area = parent.getLocalBounds().reduced (boxMargin);
        dialog.setBounds (area.withSizeKeepingCentre (juce::jmin (boxWidth, area.getWidth()), juce::jmin (boxHeight, area.getHeight())));
        dialog.toFront (parent.isShowing()); // focus only where there is a screen
    }

    ~Box() { dialog.exitModalState (0); }

    void launch (std::function<void (int)> finished)
    {
        dialog.enterModalState (dialog.isShowing(), juce::ModalCallbackFunction::create (std::move (finished)), false);
    }

    juce::File getResult() const { return browser.getNumSelectedFiles() > 0 ? browser.getSelectedFile (0) : juce::File(); }

    juce::Component& getComponent() noexcept { return dialog; }

private:
    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser;
    juce::FileChooserDialogBox dialog;
};

//==============================================================================
/** The folders made for one dialog, innermost first. When the last holder
    lets go, those still empty are removed again, innermost first. */
class FileDialog::MadeFolders
{
public:
    /** Makes `folder` with the missing folders above it; `earlier` are the
        folders of a dialog being answered, kept while this one shows. */
    MadeFolders (const juce::File& folder, std::shared_ptr<MadeFolders> earlierToKeep)
        : earlier (std::move (earlierToKeep))
    {
        std::vector<juce::File> missing;

        for (auto f = folder; f.getFullPathName().isNotEmpty() && !f.exists(); f = f.getParentDirectory())
        {
            missing.push_back (f);

            if (f.getParentDirectory() == f)
                break;
        }

        if (!missing.empty() && folder.createDirectory().wasOk())
            made = std::move (missing);
    }

    ~MadeFolders()
    {
        for (const auto& folder : made)
        {
            if (!folder.isDirectory())
                continue; // gone already; its parent may still be empty

            // A folder anything was put into stays, and with it every folder above.
            if (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0 || !folder.deleteFile())
                break;
        }
    }

    MadeFolders (const MadeFolders&) = delete;
    MadeFolders& operator= (const MadeFolders&) = delete;

private:
    std::vector<juce::File> made;
    std::shared_ptr<MadeFolders> earlier;
};

//==============================================================================
FileDialog::FileDialog() = default;

FileDialog::~FileDialog()
{
    *alive = false;
    close();
}

juce::Component& FileDialog::getParentFor (juce::Component& opener)
{
    // The editor is the top of the plug-in's own window (the host's frame
    // lies above it); a box drawn beside it would lie under its OpenGL surface.
    if (auto* editor = opener.findParentComponentOfClass<juce::AudioProcessorEditor>())
        return *editor;

    return *opener.getTopLevelComponent();
}

juce::Component* FileDialog::getDialogBox() const noexcept
{
    return box != nullptr ? &box->getComponent() : nullptr;
}

void FileDialog::close()
{
    pending = nullptr;

    // Of the children new as the desktop dialog started, only the one that
    // runs its program is its own; any other is the host's, never waited for
    // here. Told apart before the framework kills the dialog's.
    std::vector<int> dialogsOwn;

    for (const auto& process : std::exchange (dialogProcesses, {}))
    {
        if (runsDialogProgram (process.pid, process.pidfd, dialogProgram))
            dialogsOwn.push_back (process.pidfd);
        else
            ::close (process.pidfd);
    }

    chooser.reset(); // kills a desktop dialog still open
    box.reset();
    madeFolders.reset();

    for (const auto pidfd : dialogsOwn)
        reapDialogProcess (pidfd);
}

void FileDialog::finish (const juce::File& result)
{
    auto callback = std::move (pending);
    pending = nullptr;

    // A folder made for the dialog stays until the answer has been acted on
    // (a save writes into it); this object may be gone by then.
    const auto folders = std::move (madeFolders);
    answeredFolders = folders;

    if (callback)
        callback (result);
}

void FileDialog::open (juce::Component& opener, Request request, Callback callback)
{
    // The desktop's dialog has started in its folder by the time this
    // returns; the host's process is back in its own folder from then on,
    // however the dialog ends.
    const DialogWorkingFolder hostsFolder;
    close();
    auto& parent = getParentFor (opener);
    pending = std::move (callback);

    if (request.makeFolder)
    {
        const bool saving = (request.flags & juce::FileBrowserComponent::saveMode) != 0;
        madeFolders = std::make_shared<MadeFolders> (saving ? request.start.getParentDirectory() : request.start, answeredFolders.lock());
    }
    const std::weak_ptr<bool> living (alive);

    const auto answer = [this, living] (const juce::File& result)
    {
        if (const auto still = living.lock(); still != nullptr && *still)
            finish (result);
    };

    if (auto& launcher = testLauncher())
    {
        launcher (request, parent, answer);
        return;
    }

    if (useNativeDialogs())
    {
        // The framework starts the desktop's dialog as a child of this thread;
        // when the dialog is closed unanswered it kills it but never waits for
        // it, so it is waited for here (close()). The children new meanwhile
        // are noted, each held by a pidfd; the dialog's is told from the
        // host's by its program when it closes, as it may not have started
        // its program yet now. The program is found while the process is
        // still in the folder the framework started the dialog from.
        const auto childrenBefore = childrenOfThisThread();
        chooser = std::make_unique<juce::FileChooser> (request.title, request.start, request.patterns, true, false, &parent);
        chooser->launchAsync (request.flags, [answer] (const juce::FileChooser& fc)
                              { answer (fc.getResult()); });
        dialogProgram = desktopDialogProgram();

        for (const auto child : childrenOfThisThread())
            if (std::find (childrenBefore.begin(), childrenBefore.end(), child) == childrenBefore.end())
                if (const auto pidfd = (int) ::syscall (SYS_pidfd_open, child, 0); pidfd >= 0)
                    dialogProcesses.push_back ({child, pidfd});

        return;
    }

    box = std::make_unique<Box> (request, parent);
    box->launch ([this, living, shown = ++boxesShown] (int returnValue)
                 {
                     // A box closed or replaced answers nothing.
                     if (const auto still = living.lock(); still == nullptr || !*still || box == nullptr || shown != boxesShown)
                         return;

                     const auto result = returnValue != 0 ? box->getResult() : juce::File();
                     const auto finished = std::move (box); // the box leaves the window
                     finish (result); });
}

//==============================================================================
juce::File FileDialog::firstExistingFolder (std::initializer_list<juce::File> candidates)
{
    for (const auto& folder : candidates)
        if (isUsableFolder (folder))
            return folder;

    if (const auto music = DataFolders::getRoots().userMusic; isUsableFolder (music))
        return music;

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File FileDialog::folderOf (const SampleLocation& location)
{
    if (location.scheme == SampleLocation::file && juce::File::isAbsolutePath (location.path))
        return juce::File (location.path).getParentDirectory();

    if (location.scheme == SampleLocation::patch && juce::File::isAbsolutePath (location.base))
        return juce::File (location.base).getParentDirectory();

    return {};
}

juce::File FileDialog::getSampleStartFolder (VornakiteAudioProcessor& processor, int track)
{
    return firstExistingFolder ({folderOf (processor.getTrack (track).getLocation()), processor.getLastSampleFolder()});
}

juce::File FileDialog::getCassetteLoadFolder (VornakiteAudioProcessor& processor)
{
    return firstExistingFolder ({processor.getLastCassetteFolder(), DataFolders::getCassettesFolder()});
}

juce::File FileDialog::getCassetteSaveFolder (VornakiteAudioProcessor& processor)
{
    juce::File current;

    if (processor.getPatchLocationType() == 1 && juce::File::isAbsolutePath (processor.getPatchLocationBase()))
        current = juce::File (processor.getPatchLocationBase()).getParentDirectory();

    for (const auto& folder : {current, processor.getLastCassetteFolder()})
        if (isUsableFolder (folder))
            return folder;

    // Proposed even before it exists: saving the first cassette there makes it.
    return DataFolders::getCassettesFolder();
}

//==============================================================================
FileDialog::ScopedLauncher::ScopedLauncher (Launcher replacement)
    : previous (std::exchange (testLauncher(), std::move (replacement)))
{
}

FileDialog::ScopedLauncher::~ScopedLauncher()
{
    testLauncher() = std::move (previous);
}

FileDialog::ScopedNativeDialogs::ScopedNativeDialogs (bool allowed)
    : previous (std::exchange (nativeDialogsOverride(), std::optional<bool> (allowed)))
{
}

FileDialog::ScopedNativeDialogs::~ScopedNativeDialogs()
{
    nativeDialogsOverride() = previous;
}
