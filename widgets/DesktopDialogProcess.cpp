#include "DesktopDialogProcess.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    /** The processes this thread has started and not yet waited for. */
    std::vector<pid_t> desktopDialogThreadChildren()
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
    void reapDesktopDialog (int pidfd)
    {
        pollfd exited{pidfd, POLLIN, 0};

        if (::poll (&exited, 1, dialogExitWaitMs) > 0)
        {
            siginfo_t info{};
            ::waitid (P_PIDFD, (id_t) pidfd, &info, WEXITED | WNOHANG);
        }

        ::close (pidfd);
    }
} // namespace

DesktopDialogProcess::~DesktopDialogProcess()
{
    for (const auto& child : noted)
        ::close (child.pidfd);
}

void DesktopDialogProcess::launch (const std::function<void()>& start)
{
    const auto before = desktopDialogThreadChildren();
    start();

    // Found while the process is still in the folder the framework started
    // the dialog from, as the framework's launcher found it.
    program = desktopDialogProgram();

    for (const auto child : desktopDialogThreadChildren())
        if (std::find (before.begin(), before.end(), child) == before.end())
            if (const auto pidfd = (int) ::syscall (SYS_pidfd_open, child, 0); pidfd >= 0)
                noted.push_back ({child, pidfd});
}

void DesktopDialogProcess::keepOnlyOwn()
{
    std::vector<Child> own;

    for (const auto& child : std::exchange (noted, {}))
    {
        if (runsDialogProgram (child.pid, child.pidfd, program))
            own.push_back (child);
        else
            ::close (child.pidfd);
    }

    noted = std::move (own);
}

void DesktopDialogProcess::reap()
{
    for (const auto& child : std::exchange (noted, {}))
        reapDesktopDialog (child.pidfd);
}
