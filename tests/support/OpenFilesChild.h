#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace testing_support
{
    /** Another process that opened files, as their maker keeps them open
        where locks fail; not dumpable when asked (as one given file
        capabilities is). It holds them until end() lets it end. */
    class OpenFilesChild
    {
    public:
        explicit OpenFilesChild (const std::vector<juce::File>& files, bool dumpable = true)
        {
            std::vector<std::string> paths;

            for (const auto& file : files)
                paths.push_back (file.getFullPathName().toStdString());

            if (::pipe2 (toChild, O_CLOEXEC) != 0 || ::pipe2 (fromChild, O_CLOEXEC) != 0)
                return;

            pid = ::fork();

            if (pid == 0)
            {
                // Only calls a forked child of a threaded process may make.
                ::close (toChild[1]);
                ::close (fromChild[0]);

                if (!dumpable && ::prctl (PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
                    ::_exit (1);

                for (const auto& path : paths)
                    if (::open (path.c_str(), O_RDWR | O_NOFOLLOW) < 0)
                        ::_exit (1);

                char ready = 1;

                if (::write (fromChild[1], &ready, 1) != 1)
                    ::_exit (1);

                while (::read (toChild[0], &ready, 1) > 0)
                {
                }

                ::_exit (0);
            }

            ::close (toChild[0]);
            ::close (fromChild[1]);
            char ready = 0;
            opened = pid > 0 && ::read (fromChild[0], &ready, 1) == 1;
        }

        /** Ends the child: true when it held every file and ended well. */
        bool end()
        {
            if (pid <= 0)
                return false;

            ::close (toChild[1]);
            ::close (fromChild[0]);
            int status = -1;
            const auto waited = ::waitpid (std::exchange (pid, -1), &status, 0) > 0;
            return waited && opened && WIFEXITED (status) && WEXITSTATUS (status) == 0;
        }

        ~OpenFilesChild() { end(); }

        OpenFilesChild (const OpenFilesChild&) = delete;
        OpenFilesChild& operator= (const OpenFilesChild&) = delete;

        /** Whether it opened every file. */
        bool holds() const noexcept { return opened; }

        /** Its process. */
        pid_t processId() const noexcept { return pid; }

    private:
        int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
        pid_t pid = -1;
        bool opened = false;
    };
} // namespace testing_support
