#include "DesktopLauncher.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    constexpr int reapIntervalMs = 250;
}

DesktopLauncher& DesktopLauncher::get()
{
    // Lives until the process ends; its timer stops when no child is left.
    static auto* instance = new DesktopLauncher();
    return *instance;
}

bool DesktopLauncher::isOpenableLink (const juce::String& address)
{
    const auto lower = address.toLowerCase();
    const auto schemeLength = lower.startsWith ("https://") ? 8 : lower.startsWith ("http://") ? 7
                                                                                               : 0;

    if (schemeLength == 0 || address.length() <= schemeLength)
        return false;

    for (auto p = address.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c <= 0x20 || c == 0x7f || juce::CharacterFunctions::isWhitespace (c))
            return false;
    }

    // A host must follow the scheme.
    const auto host = address.substring (schemeLength).upToFirstOccurrenceOf ("/", false, false);
    return host.isNotEmpty() && !host.startsWithChar ('@') && !host.startsWithChar (':');
}

juce::String DesktopLauncher::toOpenableLink (const juce::String& address)
{
    if (isOpenableLink (address))
        return address;

    // A web address written without its scheme, as pack makers often do.
    if (address.startsWithIgnoreCase ("www.") && isOpenableLink ("https://" + address))
        return "https://" + address;

    return {};
}

bool DesktopLauncher::openLink (const juce::String& address)
{
    const auto link = toOpenableLink (address);

    if (link.isEmpty())
        return false;

    return launch (link);
}

bool DesktopLauncher::openFolder (const juce::File& target)
{
    if (target.getFullPathName().isEmpty())
        return false;

    const auto folder = target.existsAsFile() ? target.getParentDirectory() : target;

    if (!folder.isDirectory())
        return false;

    return launch (folder.getFullPathName());
}

bool DesktopLauncher::launch (const juce::String& target)
{
    const juce::StringArray arguments{programName, target};
    auto& self = get();

    if (self.starter)
        return self.starter (arguments);

    return startDetached (arguments);
}

juce::String DesktopLauncher::findProgram (const juce::String& name)
{
    if (name.isEmpty())
        return {};

    const auto isRunnable = [] (const juce::String& path)
    {
        struct stat info = {};
        return ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) && ::access (path.toRawUTF8(), X_OK) == 0;
    };

    if (name.containsChar ('/'))
        return isRunnable (name) ? name : juce::String();

    const char* pathVariable = std::getenv ("PATH");
    const auto folders = juce::StringArray::fromTokens (pathVariable != nullptr ? pathVariable : "/usr/local/bin:/usr/bin:/bin", ":", {});

    // Only absolute folders: the program never comes from wherever the host happens to run.
    for (const auto& folder : folders)
    {
        if (!folder.startsWithChar ('/'))
            continue;

        const auto candidate = folder.trimCharactersAtEnd ("/") + "/" + name;

        if (isRunnable (candidate))
            return candidate;
    }

    return {};
}

bool DesktopLauncher::startDetached (const juce::StringArray& arguments)
{
    auto& self = get();
    self.reap();

    const auto program = findProgram (arguments[0]);

    if (program.isEmpty())
        return false;

    // Everything the child needs is made here: between fork and exec it only
    // calls functions that are safe in a copy of a threaded process.
    const auto path = program.toStdString();
    std::vector<std::string> texts;

    for (const auto& argument : arguments)
        texts.push_back (argument.toStdString());

    std::vector<char*> argv;

    for (auto& text : texts)
        argv.push_back (text.data());

    argv.push_back (nullptr);

    // The child writes its errno here when exec fails; a successful exec
    // closes the pipe, so the parent reads nothing.
    int report[2];

    if (::pipe2 (report, O_CLOEXEC) != 0)
        return false;

    const int nowhere = ::open ("/dev/null", O_RDWR | O_CLOEXEC);
    const auto pid = ::fork();

    if (pid == 0)
    {
        if (nowhere >= 0)
        {
            ::dup2 (nowhere, STDIN_FILENO);
            ::dup2 (nowhere, STDOUT_FILENO);
            ::dup2 (nowhere, STDERR_FILENO);
        }

        ::execv (path.c_str(), argv.data());

        const int error = errno;
        [[maybe_unused]] const auto written = ::write (report[1], &error, sizeof (error));
        ::_exit (127);
    }

    ::close (report[1]);

    if (nowhere >= 0)
        ::close (nowhere);

    if (pid < 0)
    {
        ::close (report[0]);
        return false;
    }

    int childError = 0;
    ssize_t got;

    do
        got = ::read (report[0], &childError, sizeof (childError));
    while (got < 0 && errno == EINTR);

    ::close (report[0]);

    if (got > 0)
    {
        // The exec failed: the child is ending now.
        while (::waitpid (pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }

        return false;
    }

    self.children.push_back ((int) pid);
    self.startTimer (reapIntervalMs);

    // Nothing read means the exec closed the pipe; a read that failed leaves
    // the start unconfirmed, and an unconfirmed start does not count.
    return got == 0;
}

int DesktopLauncher::getNumUnreaped()
{
    auto& self = get();
    self.reap();
    return (int) self.children.size();
}

void DesktopLauncher::reap()
{
    // A child that has ended is collected; one that is gone for another reason is forgotten.
    children.erase (std::remove_if (children.begin(), children.end(), [] (int pid)
                                    { return ::waitpid ((pid_t) pid, nullptr, WNOHANG) != 0; }),
                    children.end());

    if (children.empty())
        stopTimer();
}

void DesktopLauncher::timerCallback()
{
    reap();
}

DesktopLauncher::ScopedStarter::ScopedStarter (Starter replacement)
    : previous (std::exchange (get().starter, std::move (replacement)))
{
}

DesktopLauncher::ScopedStarter::~ScopedStarter()
{
    get().starter = std::move (previous);
}
