// Where a folder's locks fail, a scan proves a capture abandoned only when it
// read every thread's descriptor table: a maker whose first thread ended, or
// one of whose threads holds the capture in a table of its own, keeps it.
//
// A scan can be complete only where every process's descriptors can be read:
// the recovery runs as the first process of a PID namespace of its own
// (counted as the initial one), the maker a process of that namespace.

#include "engine/recording/RecordingOwnership.h"
#include "engine/recovery/OpenFileScan.h"
#include "engine/recovery/RecordingRecovery.h"
#include "support/LocklessFolders.h"
#include "support/UntoldRecordings.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace
{
    /** Set in the recovery's process: the folders' base, the capture, and
        the file it writes what it found to. */
    constexpr const char* threadsRecoveryVariable = "DRAVOLUNE_LOCKLESS_THREADS_RECOVERY";

    /** Set in the maker's process: the capture it holds. */
    constexpr const char* threadsMakerVariable = "DRAVOLUNE_LOCKLESS_THREADS_MAKER";

    /** The maker's descriptors for "ready" (it writes a byte) and "end" (its
        end of the file comes when the recovery's process lets it end). */
    constexpr int threadsReadyDescriptor = 198;
    constexpr int threadsEndDescriptor = 199;

    /** Where the maker's capture lives. */
    enum class ThreadsMaker
    {
        firstThreadEnded, ///< its first thread ended (as through pthread_exit): another thread holds it
        tableOfItsOwn     ///< a thread with a descriptor table of its own (unshare (CLONE_FILES)) holds it
    };

    struct ThreadsRow
    {
        const char* name;
        ThreadsMaker maker;
        bool holds; // false: the same maker, the capture closed (the control)
    };

    void PrintTo (const ThreadsRow& row, std::ostream* os) { *os << row.name; }

    class RecordingRecoveryLocklessThreads : public ::testing::TestWithParam<ThreadsRow>
    {
    };

    /** Whether the thread whose stat file (in /proc) is named is a zombie. */
    bool threadsIsZombie (const std::string& statFile)
    {
        char text[512] = {};
        const auto fd = ::open (statFile.c_str(), O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            return false;

        const auto got = ::read (fd, text, sizeof (text) - 1);
        ::close (fd);
        const auto* nameEnd = got > 0 ? std::strrchr (text, ')') : nullptr;
        return nameEnd != nullptr && std::strncmp (nameEnd, ") Z", 3) == 0;
    }

    /** The maker's part: it opens the capture, puts it where the row says,
        says so, and holds it until the recovery's process lets it end. Never
        returns: its first thread may end, and the process ends from the
        thread that holds. */
    [[noreturn]] void threadsBeMaker (const std::string& capture, const ThreadsRow& row)
    {
        const auto fd = ::open (capture.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);

        if (fd < 0)
            ::_exit (1);

        const auto holdUntilTheEnd = []
        {
            char byte = 0;

            while (::read (threadsEndDescriptor, &byte, 1) > 0)
            {
            }

            ::_exit (0);
        };

        const auto sayReady = []
        {
            const char byte = 1;

            if (::write (threadsReadyDescriptor, &byte, 1) != 1)
                ::_exit (1);
        };

        if (row.maker == ThreadsMaker::firstThreadEnded)
        {
            if (!row.holds)
                ::close (fd);

            const auto leaderStat = "/proc/self/task/" + std::to_string ((long) ::getpid()) + "/stat";

            // Ready once the first thread has ended (a zombie: its table is
            // gone), so that only this thread's table shows the capture.
            std::thread ([leaderStat, holdUntilTheEnd, sayReady]
                         {
                             const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);

                             while (!threadsIsZombie (leaderStat))
                             {
                                 if (std::chrono::steady_clock::now() > deadline)
                                     ::_exit (1);

                                 std::this_thread::sleep_for (std::chrono::milliseconds (1));
                             }

                             sayReady();
                             holdUntilTheEnd(); })
                .detach();

            // The system call pthread_exit ends with: pthread_exit itself
            // would unwind this program's main, whose objects' ends would
            // then run while the process lives on.
            ::syscall (SYS_exit, 0);
            ::_exit (1);
        }

        // A thread takes a table of its own (a copy holding the capture);
        // the first thread's copy then closes.
        std::promise<bool> unshared;
        auto isUnshared = unshared.get_future();
        std::thread own ([fd, &unshared, &row, holdUntilTheEnd]
                         {
                             const auto ok = ::unshare (CLONE_FILES) == 0;

                             if (ok && !row.holds)
                                 ::close (fd);

                             unshared.set_value (ok);
                             holdUntilTheEnd(); });

        if (!isUnshared.get())
            ::_exit (1);

        ::close (fd);
        sayReady();
        own.join();
        ::_exit (1);
    }

    /** A maker: this test's program again, running only this row, in this
        process's PID namespace. */
    class ThreadsMakerChild
    {
    public:
        explicit ThreadsMakerChild (const juce::File& capture)
        {
            const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
            const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
            const auto filter = "--gtest_filter=" + std::string (test->test_suite_name()) + "." + test->name();

            std::vector<std::string> words{program, filter};
            std::vector<std::string> variables{std::string (threadsMakerVariable) + "=" + capture.getFullPathName().toStdString()};

            for (auto** variable = environ; *variable != nullptr; ++variable)
                variables.emplace_back (*variable);

            std::vector<char*> argv, envp;

            for (auto& word : words)
                argv.push_back (word.data());

            for (auto& variable : variables)
                envp.push_back (variable.data());

            argv.push_back (nullptr);
            envp.push_back (nullptr);

            if (::pipe2 (toMaker, O_CLOEXEC) != 0 || ::pipe2 (fromMaker, O_CLOEXEC) != 0)
                return;

            pid = ::fork();

            if (pid == 0)
            {
                // Only calls a forked child of a threaded process may make.
                if (::dup2 (fromMaker[1], threadsReadyDescriptor) < 0 || ::dup2 (toMaker[0], threadsEndDescriptor) < 0)
                    ::_exit (127);

                ::execve (argv[0], argv.data(), envp.data());
                ::_exit (127);
            }

            ::close (std::exchange (toMaker[0], -1));
            ::close (std::exchange (fromMaker[1], -1));

            pollfd ready{fromMaker[0], POLLIN, 0};
            char byte = 0;
            holding = pid > 0 && ::poll (&ready, 1, 60000) == 1 && ::read (fromMaker[0], &byte, 1) == 1;
        }

        /** Lets the maker end: true when it held the capture and ended well. */
        bool end()
        {
            if (pid <= 0)
                return false;

            ::close (std::exchange (toMaker[1], -1));
            ::close (std::exchange (fromMaker[0], -1));
            int status = -1;
            const auto waited = ::waitpid (std::exchange (pid, -1), &status, 0) > 0;
            return waited && holding && WIFEXITED (status) && WEXITSTATUS (status) == 0;
        }

        ~ThreadsMakerChild() { end(); }

        ThreadsMakerChild (const ThreadsMakerChild&) = delete;
        ThreadsMakerChild& operator= (const ThreadsMakerChild&) = delete;

        /** Whether it holds the capture where its row says. */
        bool holds() const noexcept { return holding; }

    private:
        int toMaker[2] = {-1, -1}, fromMaker[2] = {-1, -1};
        pid_t pid = -1;
        bool holding = false;
    };

    /** The recovery's part, as the first process of its PID namespace: a
        maker of that namespace holds the capture, and a recovery over the
        parent's folders, their locks failing, its namespace counted as the
        initial one, runs; what it found goes to the file named. */
    void threadsRecoverInThisNamespace (const juce::StringArray& task)
    {
        const juce::File base (task[0]), capture (task[1]), found (task[2]);
        ASSERT_EQ (::getpid(), 1) << "not the first process of a PID namespace";

        ThreadsMakerChild maker (capture);
        ASSERT_TRUE (maker.holds()) << "the maker did not start";

        RecordingRecovery::Outcome outcome;

        {
            const RecordingOwnership::ScopedFailingLocks noLocks (base, ENOLCK);
            const OpenFileScan::ScopedInitialNamespaceForTests initial;
            outcome = RecordingRecovery::run ({base.getChildFile ("tmp"), base.getChildFile ("Recordings")});
        }

        testing_support::takeAllUntold();
        const auto makerEnded = maker.end();
        ASSERT_TRUE (found.replaceWithText (juce::String ((int) outcome.recovered.size()) + " " + juce::String (outcome.heldElsewhere) + " " + (makerEnded ? "ended" : "failed")));
    }
} // namespace

TEST_P (RecordingRecoveryLocklessThreads, ALiveCaptureInAnyThreadsTableIsNeverTakenByACompleteScan)
{
    const auto& row = GetParam();

    if (const char* capture = std::getenv (threadsMakerVariable))
        threadsBeMaker (capture, row);

    if (const char* task = std::getenv (threadsRecoveryVariable))
    {
        threadsRecoverInThisNamespace (juce::StringArray::fromLines (task));
        return;
    }

    const auto ownNamespace = testing_support::ownPidNamespaceCommand();

    if (ownNamespace.isEmpty())
        GTEST_SKIP() << "no PID namespace of its own can be made here (unshare --pid needs root, or user namespaces)";

    testing_support::LocklessFolders f;
    testing_support::takeAllUntold();
    const auto capture = f.leftCapture();
    const auto before = testing_support::locklessFiles (f.base);

    // The recovery runs as the first process of a PID namespace of its own,
    // where every process's descriptors can be read: this test's program
    // again, running only this row.
    const auto found = f.base.getSiblingFile (f.base.getFileName() + " found");
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    auto command = ownNamespace;
    command.add (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
    command.add ("--gtest_filter=" + juce::String (test->test_suite_name()) + "." + test->name());

    juce::ChildProcess child;
    ::setenv (threadsRecoveryVariable, (f.base.getFullPathName() + "\n" + capture.getFullPathName() + "\n" + found.getFullPathName()).toRawUTF8(), 1);
    const auto started = child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    ::unsetenv (threadsRecoveryVariable);
    ASSERT_TRUE (started);

    const auto ended = child.waitForProcessToFinish (120000);

    if (!ended)
    {
        child.kill();
        child.waitForProcessToFinish (60000);
    }

    const auto output = child.readAllProcessOutput();
    const auto words = juce::StringArray::fromTokens (found.loadFileAsString(), " ", "");
    found.deleteFile();
    ASSERT_TRUE (ended) << "the recovery in its own namespace did not end";
    ASSERT_EQ (child.getExitCode(), 0u) << output;
    ASSERT_EQ (words.size(), 3) << "the recovery in its own namespace said nothing\n"
                                << output;
    EXPECT_EQ (words[2], "ended") << "the maker did not hold its capture where its row says, or did not end well\n"
                                  << output;

    if (row.holds)
    {
        // Its maker lives: the capture stays, whole.
        EXPECT_EQ (words[0].getIntValue(), 0);
        EXPECT_EQ (words[1].getIntValue(), 1);
        EXPECT_EQ (testing_support::locklessFiles (f.base), before);
        return;
    }

    // The same maker without the capture: the same scan is complete and
    // proves it abandoned.
    EXPECT_EQ (words[0].getIntValue(), 1);
    EXPECT_EQ (words[1].getIntValue(), 0);
    EXPECT_FALSE (capture.exists());
    EXPECT_EQ (f.root.findChildFiles (juce::File::findFiles, true, "Take *").size(), 1);
}

INSTANTIATE_TEST_SUITE_P (Threads, RecordingRecoveryLocklessThreads,
                          ::testing::Values (ThreadsRow{"FirstThreadEnded", ThreadsMaker::firstThreadEnded, true},
                                             ThreadsRow{"FirstThreadEndedCaptureClosed", ThreadsMaker::firstThreadEnded, false},
                                             ThreadsRow{"ATableOfItsOwn", ThreadsMaker::tableOfItsOwn, true},
                                             ThreadsRow{"ATableOfItsOwnCaptureClosed", ThreadsMaker::tableOfItsOwn, false}),
                          [] (const ::testing::TestParamInfo<ThreadsRow>& row)
                          { return std::string (row.param.name); });
