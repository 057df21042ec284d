// The standalone application's tests' processes: the program the build made,
// waits on conditions (bounded only as a guard against a hang), child
// processes with an environment of their own, and JACK clients of the test
// that feed tones (tests/host/StandaloneAppFixture.h puts them together).

#pragma once

#include "support/MessageLoop.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <jack/jack.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

namespace standalone_test
{
    constexpr double toneHz = 1000.0;
    constexpr float toneLevel = 0.25f;
    constexpr int sampleRate = 48000;

    /** The JACK server's client timeout: a client that does not answer a
        cycle within it is dropped. The server's default (half a second) is
        missed by a client a busy core holds back. */
    constexpr int jackClientTimeoutMilliseconds = 10000;

    /** The program the build made, or the one DRAVOLUNE_STANDALONE_APP names
        (a copy another user can reach, scripts/test-as-user.sh). */
    inline juce::File program()
    {
        if (const auto* given = std::getenv ("DRAVOLUNE_STANDALONE_APP"); given != nullptr && *given != 0)
            return juce::File (given);

        return juce::File (DRAVOLUNE_STANDALONE_APP);
    }

    /** The bound of each wait on the program, the JACK server or the
        display: a guard against a hang, never a timing. Minutes, as a start,
        a take's landing or a JACK server's end on a loaded two-core machine
        under a sanitizer, the server's clients held back by busy cores, has
        taken over a minute; the test's own timeout (CTest's) still ends a
        test that hangs. */
    constexpr int boundMilliseconds = 4 * 60 * 1000;

    /** Waits until `done` holds, looking every few milliseconds; false when
        it never did within the bound (a guard against a hang, not a timing). */
    template <typename Condition>
    bool waitUntil (Condition&& done, int timeoutMilliseconds = boundMilliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);

        while (!done())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        return true;
    }

    /** A child process with an environment of its own, its output in a
        file. It is asked to end (SIGTERM) when the test's thread goes: a
        JACK server killed outright keeps its slot in the system's table of
        servers and its shared memory until the machine restarts. */
    struct Child
    {
        pid_t pid = -1;
        int status = -1;

        bool start (const std::vector<std::string>& arguments, const std::vector<std::string>& environment, const juce::File& log)
        {
            // Everything the child needs is made before the fork: after it, a
            // child of a threaded process makes only async-signal-safe calls.
            auto path = arguments.front();

            if (path.find ('/') == std::string::npos)
                if (const auto found = juce::File ("/usr/bin").getChildFile (path); found.existsAsFile())
                    path = found.getFullPathName().toStdString();

            std::vector<char*> argv, envp;

            for (const auto& a : arguments)
                argv.push_back (const_cast<char*> (a.c_str()));

            for (const auto& e : environment)
                envp.push_back (const_cast<char*> (e.c_str()));

            argv.push_back (nullptr);
            envp.push_back (nullptr);

            const auto output = ::open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            const auto parent = ::getpid();

            if (output < 0)
                return false;

            status = -1;
            pid = ::fork();

            if (pid == 0)
            {
                ::prctl (PR_SET_PDEATHSIG, SIGTERM);

                if (::getppid() == parent && ::dup2 (output, 1) >= 0 && ::dup2 (output, 2) >= 0)
                    ::execve (path.c_str(), argv.data(), envp.data());

                ::_exit (127);
            }

            ::close (output);
            return pid > 0;
        }

        bool hasEnded()
        {
            if (pid <= 0)
                return true;

            if (::waitpid (pid, &status, WNOHANG) == pid)
                pid = -1;

            return pid <= 0;
        }

        /** Sends it a signal; false when it has ended already. */
        bool signal (int number) const { return pid > 0 && ::kill (pid, number) == 0; }

        /** Asks it to end and waits until it has; one that does not end
            within the bound is killed. */
        void end()
        {
            if (pid <= 0 || ::kill (pid, SIGTERM) != 0)
                return;

            if (!waitUntil ([this]
                            { return hasEnded(); }))
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                pid = -1;
            }
        }

        /** How it ended, in words. */
        std::string ending() const
        {
            if (pid > 0)
                return "it still runs";

            if (WIFSIGNALED (status))
                return "it ended on signal " + std::to_string (WTERMSIG (status));

            return "it ended with status " + std::to_string (WEXITSTATUS (status));
        }

        bool endedWell() const { return pid <= 0 && WIFEXITED (status) && WEXITSTATUS (status) == 0; }

        ~Child() { end(); }
    };

    /** A JACK client of the test: a tone on its output, and the frames it fed. */
    struct ToneClient
    {
        explicit ToneClient (double hz = toneHz, std::string clientName = "dravolune-tone")
            : frequency (hz)
            , name (std::move (clientName))
        {
        }

        jack_client_t* client = nullptr;
        jack_port_t* output = nullptr;
        std::atomic<juce::int64> framesFed{0};
        double frequency;
        std::string name;
        double phase = 0.0;

        bool open (const std::string& server)
        {
            close();
            jack_status_t status{};
            client = jack_client_open (name.c_str(), (jack_options_t) (JackNoStartServer | JackServerName), &status, server.c_str());

            if (client == nullptr)
                return false;

            output = jack_port_register (client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            jack_set_process_callback (client, process, this);
            return output != nullptr && jack_activate (client) == 0;
        }

        void close()
        {
            if (client != nullptr)
                jack_client_close (client);

            client = nullptr;
            output = nullptr;
        }

        static int process (jack_nframes_t frames, void* arg)
        {
            auto& self = *static_cast<ToneClient*> (arg);
            auto* out = static_cast<float*> (jack_port_get_buffer (self.output, frames));
            const auto step = juce::MathConstants<double>::twoPi * self.frequency / (double) jack_get_sample_rate (self.client);

            for (jack_nframes_t i = 0; i < frames; ++i)
            {
                out[i] = toneLevel * (float) std::sin (self.phase);
                self.phase = std::fmod (self.phase + step, juce::MathConstants<double>::twoPi);
            }

            self.framesFed += frames;
            return 0;
        }

        /** Connects the tone to the given input ports of a client ("in_1"). */
        bool connectTo (const std::string& program, std::initializer_list<const char*> ports = {"in_1", "in_2"})
        {
            if (client == nullptr)
                return false;

            for (const auto* port : ports)
                if (jack_port_by_name (client, (program + ":" + port).c_str()) == nullptr)
                    return false;

            for (const auto* port : ports)
            {
                const auto result = jack_connect (client, jack_port_name (output), (program + ":" + port).c_str());

                if (result != 0 && result != EEXIST)
                    return false;
            }

            return true;
        }

        /** The program's client name that has the given ports and takes
            the tone into them (the client takes the product's name,
            numbered when another has it); empty when none does. */
        std::string connectToProgram (std::initializer_list<const char*> ports = {"in_1", "in_2"})
        {
            for (const auto* candidate : {"Dravolune", "Dravolune-01", "Dravolune-02"})
                if (connectTo (candidate, ports))
                    return candidate;

            return {};
        }

        /** Waits until a few periods more than now have been fed. */
        bool feeds (juce::int64 frames = 4096)
        {
            const auto from = framesFed.load();
            return waitUntil ([&]
                              { return framesFed.load() - from >= frames; });
        }

        ~ToneClient() { close(); }
    };

} // namespace standalone_test
