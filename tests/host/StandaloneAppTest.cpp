// The standalone application as a musician meets it: the built program started
// with a JACK server of the test's own (the dummy backend: no sound card, not
// real-time, a name of its own so that runs never meet), its settings, home
// and data folders in the test's folder. The settings are those of a musician
// who chose JACK, switched the input on and armed track 1. A JACK client of
// the test feeds a tone into the program's input; the test records with the
// window's transport keys (pressed through the X server as a hand does),
// stops after two seconds of audio, and finds the tone in the take on disk.
// The program then quits from its window's close, starts again and quits
// again: the state it saved the second time is the first one, the take on
// track 1 included, and the input stays on.

#include "core/ParameterIDs.h"
#include "core/VornakiteAudioProcessor.h"
#include "support/MessageLoop.h"
#include "support/TestFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

// After the framework and the test framework: Xlib's macros would break them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
    constexpr double standaloneToneHz = 1000.0;
    constexpr float standaloneToneLevel = 0.25f;
    constexpr int standaloneRate = 48000;

    /** The program the build made, or the one DRAVOLUNE_STANDALONE_APP names
        (a copy another user can reach, scripts/test-as-user.sh). */
    juce::File standaloneProgram()
    {
        if (const auto* given = std::getenv ("DRAVOLUNE_STANDALONE_APP"); given != nullptr && *given != 0)
            return juce::File (given);

        return juce::File (DRAVOLUNE_STANDALONE_APP);
    }

    /** Waits until `done` holds, looking every few milliseconds; false when
        it never did within the bound (a guard against a hang, not a timing). */
    template <typename Condition>
    bool standaloneWaitUntil (Condition&& done, int timeoutMilliseconds = testing_support::workBoundMilliseconds)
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
    struct StandaloneChild
    {
        pid_t pid = -1;
        int status = -1;

        bool start (const std::vector<std::string>& arguments, const std::vector<std::string>& environment, const juce::File& log)
        {
            // Everything the child needs is made before the fork: after it, a
            // child of a threaded process makes only async-signal-safe calls.
            auto program = arguments.front();

            if (program.find ('/') == std::string::npos)
                if (const auto found = juce::File ("/usr/bin").getChildFile (program); found.existsAsFile())
                    program = found.getFullPathName().toStdString();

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

            pid = ::fork();

            if (pid == 0)
            {
                ::prctl (PR_SET_PDEATHSIG, SIGTERM);

                if (::getppid() == parent && ::dup2 (output, 1) >= 0 && ::dup2 (output, 2) >= 0)
                    ::execve (program.c_str(), argv.data(), envp.data());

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

        /** Asks it to end (a test that stopped half-way) and reaps it; one
            that does not end within the bound is killed. */
        ~StandaloneChild()
        {
            if (pid <= 0 || ::kill (pid, SIGTERM) != 0)
                return;

            if (!standaloneWaitUntil ([this]
                                      { return hasEnded(); }))
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
            }
        }
    };

    /** The test's JACK client: a tone on its output, and the frames it fed. */
    struct StandaloneToneClient
    {
        jack_client_t* client = nullptr;
        jack_port_t* output = nullptr;
        std::atomic<juce::int64> framesFed{0};
        double phase = 0.0;

        bool open (const std::string& server)
        {
            jack_status_t status{};
            client = jack_client_open ("dravolune-tone", (jack_options_t) (JackNoStartServer | JackServerName), &status, server.c_str());

            if (client == nullptr)
                return false;

            output = jack_port_register (client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            jack_set_process_callback (client, process, this);
            return output != nullptr && jack_activate (client) == 0;
        }

        static int process (jack_nframes_t frames, void* arg)
        {
            auto& self = *static_cast<StandaloneToneClient*> (arg);
            auto* out = static_cast<float*> (jack_port_get_buffer (self.output, frames));
            const auto step = juce::MathConstants<double>::twoPi * standaloneToneHz / (double) jack_get_sample_rate (self.client);

            for (jack_nframes_t i = 0; i < frames; ++i)
            {
                out[i] = standaloneToneLevel * (float) std::sin (self.phase);
                self.phase = std::fmod (self.phase + step, juce::MathConstants<double>::twoPi);
            }

            self.framesFed += frames;
            return 0;
        }

        /** Connects the tone to both of the program's input ports. */
        bool connectTo (const std::string& program)
        {
            for (const auto* port : {":in_1", ":in_2"})
                if (jack_port_by_name (client, (program + port).c_str()) == nullptr)
                    return false;

            for (const auto* port : {":in_1", ":in_2"})
            {
                const auto result = jack_connect (client, jack_port_name (output), (program + port).c_str());

                if (result != 0 && result != EEXIST)
                    return false;
            }

            return true;
        }

        ~StandaloneToneClient()
        {
            if (client != nullptr)
                jack_client_close (client);
        }
    };

    /** The program's top-level window on the display, found by its process. */
    struct StandaloneWindow
    {
        static constexpr int editorWidth = 950;

        Display* display = XOpenDisplay (nullptr);
        ::Window window = 0;

        ~StandaloneWindow()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        bool find (pid_t pid)
        {
            const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            window = 0;

            // No window goes between the listing and the looks at each (the
            // server holds every other client meanwhile).
            XGrabServer (display);

            if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            {
                XUngrabServer (display);
                return false;
            }

            for (unsigned int i = 0; i < count && window == 0; ++i)
            {
                Atom type = 0;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char* data = nullptr;
                XWindowAttributes attributes{};

                if (XGetWindowProperty (display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success && data != nullptr)
                {
                    // The window once it holds the editor (it shows at a smaller size first).
                    const auto owner = (pid_t) * reinterpret_cast<unsigned long*> (data);

                    if (items == 1 && owner == pid && XGetWindowAttributes (display, children[i], &attributes) && attributes.map_state == IsViewable && attributes.width >= editorWidth)
                        window = children[i];

                    XFree (data);
                }
            }

            if (children != nullptr)
                XFree (children);

            XUngrabServer (display);
            XSync (display, False);

            return window != 0;
        }

        juce::Rectangle<int> bounds() const
        {
            XWindowAttributes attributes{};
            XGetWindowAttributes (display, window, &attributes);
            return {attributes.x, attributes.y, attributes.width, attributes.height};
        }

        juce::Array<unsigned long> pixels (juce::Rectangle<int> area) const
        {
            juce::Array<unsigned long> result;

            if (auto* image = XGetImage (display, window, area.getX(), area.getY(), (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap))
            {
                for (int y = 0; y < area.getHeight(); ++y)
                    for (int x = 0; x < area.getWidth(); ++x)
                        result.add (XGetPixel (image, x, y));

                XDestroyImage (image);
            }

            return result;
        }

        /** The mean brightness (0 to 1) of an area of the window, read as 24-bit colour. */
        double brightness (juce::Rectangle<int> area) const
        {
            const auto values = pixels (area);
            double sum = 0.0;

            for (const auto v : values)
                sum += (double) ((v >> 16) & 0xff) + (double) ((v >> 8) & 0xff) + (double) (v & 0xff);

            return values.isEmpty() ? 0.0 : sum / (3.0 * 255.0 * values.size());
        }

        /** Presses a key of the window as a hand does: the pointer goes to it
            and the button goes down; it comes up only once the key is drawn
            pressed (darker), that is once the program has taken the press.
            A quick click (press and release a few milliseconds apart) that
            reaches the program while it is still busy with its first frames
            goes by unanswered, and a click cannot be repeated safely (REC
            and PLAY would answer twice), so none is sent. */
        bool press (juce::Point<int> point) const
        {
            const auto area = juce::Rectangle<int> (14, 14).withCentre (point);
            auto up = 0.0;

            // The window shows black until the editor's first frame.
            if (!standaloneWaitUntil ([&]
                                      { return (up = brightness (area)) > 0.1; }))
                return false;

            if (!xdotool ({"mousemove", "--window", std::to_string (window), std::to_string (point.x), std::to_string (point.y), "mousedown", "1"}))
                return false;

            const auto taken = standaloneWaitUntil ([&]
                                                    { return brightness (area) < 0.85 * up; });
            return xdotool ({"mouseup", "1"}) && taken;
        }

        /** Runs xdotool on this display and says whether it succeeded. */
        static bool xdotool (std::vector<std::string> arguments)
        {
            arguments.insert (arguments.begin(), "xdotool");
            std::vector<char*> argv;

            for (auto& a : arguments)
                argv.push_back (a.data());

            argv.push_back (nullptr);
            pid_t pid = -1;
            int status = -1;
            return posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 && ::waitpid (pid, &status, 0) == pid && WIFEXITED (status) && WEXITSTATUS (status) == 0;
        }

        /** Asks the program to close its window, as the window manager's close does. */
        void close() const
        {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent (display, window, False, NoEventMask, &event);
            XFlush (display);
        }
    };

    /** Where the editor lies in the window: below the title bar and any
        notice, inside the window's border. */
    struct StandaloneEditorPlace
    {
        static constexpr int width = 950, height = 679;

        juce::Rectangle<int> window;

        juce::Point<int> at (juce::Point<int> point) const
        {
            const auto border = (window.getWidth() - width) / 2;
            return {border + point.x, window.getHeight() - border - height + point.y};
        }
    };

    // The editor's points.
    const juce::Point<int> standaloneStopKey{647, 462};
    const juce::Point<int> standalonePlayKey{683, 462};
    const juce::Point<int> standaloneRecordKey{822, 462};
    const juce::Point<int> standaloneCounterDigits{720, 258};

    /** A take's length, and how much of its audio between 10 % and 90 % of
        its length is the tone: the share of its 10 ms windows (ten periods
        of the tone) that hold the tone at a level, nine tenths or more of
        their energy at its pitch. Counted by windows, as a JACK server
        without real-time scheduling on a busy machine skips a cycle now and
        then, and the break that leaves in the tone's phase spoils only the
        window around it. */
    struct StandaloneTake
    {
        double seconds = 0.0, toneWindows = 0.0;
    };

    StandaloneTake readStandaloneTake (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        StandaloneTake take;

        if (reader == nullptr || reader->lengthInSamples <= 0)
            return take;

        take.seconds = (double) reader->lengthInSamples / reader->sampleRate;
        const auto start = reader->lengthInSamples / 10, length = reader->lengthInSamples * 8 / 10;
        juce::AudioBuffer<float> audio (1, (int) length);
        reader->read (&audio, 0, (int) length, start, true, false);

        const auto window = juce::roundToInt (reader->sampleRate / 100.0);
        const auto step = juce::MathConstants<double>::twoPi * standaloneToneHz / reader->sampleRate;
        int windows = 0, toneWindows = 0;

        for (int first = 0; first + window <= audio.getNumSamples(); first += window, ++windows)
        {
            double energy = 0.0, re = 0.0, im = 0.0;

            for (int i = 0; i < window; ++i)
            {
                const double s = audio.getSample (0, first + i);
                energy += s * s;
                re += s * std::cos (step * i);
                im += s * std::sin (step * i);
            }

            // A pure tone at that pitch gives a share of 1.
            const auto rms = std::sqrt (energy / window);
            const auto share = energy > 0.0 ? 2.0 * (re * re + im * im) / (window * energy) : 0.0;

            if (rms > 0.05 && share > 0.9)
                ++toneWindows;
        }

        take.toneWindows = windows > 0 ? (double) toneWindows / windows : 0.0;
        return take;
    }

    /** The instrument's state the settings file keeps, as its XML text. */
    juce::String savedState (const juce::File& settings)
    {
        juce::PropertiesFile::Options options;
        juce::PropertiesFile file (settings, options);
        juce::MemoryBlock bytes;

        if (!bytes.fromBase64Encoding (file.getValue ("filterState")))
            return {};

        const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
        return xml != nullptr ? xml->toString() : juce::String();
    }

    /** Where two texts part, with a little of each from there. */
    std::string standaloneFirstDifference (const juce::String& a, const juce::String& b)
    {
        int i = 0;

        while (i < a.length() && i < b.length() && a[i] == b[i])
            ++i;

        return "at " + std::to_string (i) + ": [" + a.substring (juce::jmax (0, i - 80), i + 120).toStdString() + "] / [" + b.substring (juce::jmax (0, i - 80), i + 120).toStdString() + "]";
    }
} // namespace

TEST (StandaloneApp, RecordsATakeFromJackThroughItsWindowAndBringsItsStateBackAtTheNextStart)
{
    const auto program = standaloneProgram();
    ASSERT_TRUE (program.existsAsFile()) << program.getFullPathName();

    testing_support::TestFolder testFolder;
    const auto& folder = testFolder.getFile();
    const auto home = folder.getChildFile ("home"), config = folder.getChildFile ("config"), temporary = folder.getChildFile ("tmp");

    for (const auto& f : {home, config, temporary, folder.getChildFile ("data"), folder.getChildFile ("cache")})
        ASSERT_TRUE (f.createDirectory());

    const auto server = "dravolune-test-" + std::to_string (::getpid()) + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).toStdString();

    // The environment of the server and the program: this one's, the test's folders in place of the user's.
    std::vector<std::string> environment;

    for (auto** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        const auto name = entry.substr (0, entry.find ('='));

        if (name != "HOME" && name != "TMPDIR" && name != "JACK_DEFAULT_SERVER" && name.rfind ("XDG_", 0) != 0)
            environment.push_back (entry);
    }

    for (const auto& [name, value] : {std::pair<std::string, juce::File> ("HOME", home), {"TMPDIR", temporary}, {"XDG_CONFIG_HOME", config}, {"XDG_DATA_HOME", folder.getChildFile ("data")}, {"XDG_CACHE_HOME", folder.getChildFile ("cache")}})
        environment.push_back (name + "=" + value.getFullPathName().toStdString());

    environment.push_back ("JACK_DEFAULT_SERVER=" + server);

    // A sanitized program judges as the test program does (which has these built in).
    if (std::getenv ("ASAN_OPTIONS") == nullptr)
        environment.push_back ("ASAN_OPTIONS=detect_leaks=0");

    if (std::getenv ("UBSAN_OPTIONS") == nullptr)
        environment.push_back ("UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=" DRAVOLUNE_SOURCE_DIR "/.ci/ubsan.supp");

    StandaloneChild jackServer;
    ASSERT_TRUE (jackServer.start ({"jackd", "--no-realtime", "-d", "dummy", "-r", std::to_string (standaloneRate), "-p", "512"}, environment, folder.getChildFile ("jackd.log")));

    StandaloneToneClient tone;
    ASSERT_TRUE (standaloneWaitUntil ([&]
                                      { return tone.open (server) || jackServer.hasEnded(); }))
        << "the JACK server never answered";
    ASSERT_NE (tone.client, nullptr) << folder.getChildFile ("jackd.log").loadFileAsString();

    // The settings a musician has after choosing JACK's ports, switching the
    // input on and arming track 1 (the instrument's own state, as the holder
    // keeps it), the window at the display's top-left corner.
    juce::MemoryBlock armedState;
    {
        VornakiteAudioProcessor processor;
        auto* arm = processor.findParameter (ParameterIDs::makeRecordEnableParameterID (1));
        ASSERT_NE (arm, nullptr);
        arm->setValueNotifyingHost (1.0f);
        processor.getStateInformation (armedState);
    }

    const auto settings = config.getChildFile ("Dravolune.settings");
    ASSERT_TRUE (settings.replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="512" audioDeviceInChans="11" audioDeviceOutChans="11"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="windowX" val="0"/>
  <VALUE name="windowY" val="0"/>
  <VALUE name="filterState" val=")" + armedState.toBase64Encoding() +
                                           R"("/>
</PROPERTIES>
)"));

    const auto appLog = folder.getChildFile ("Dravolune.log");
    const auto startProgram = [&] (StandaloneChild& child, StandaloneWindow& window)
    {
        ASSERT_NE (window.display, nullptr);
        ASSERT_TRUE (child.start ({program.getFullPathName().toStdString()}, environment, appLog));
        ASSERT_TRUE (standaloneWaitUntil ([&]
                                          { return window.find (child.pid) || child.hasEnded(); }))
            << "no window came";
        const auto ending = child.pid > 0                ? std::string ("no window came")
                            : WIFSIGNALED (child.status) ? "the program ended on signal " + std::to_string (WTERMSIG (child.status)) + " before its window came"
                                                         : "the program ended with status " + std::to_string (WEXITSTATUS (child.status)) + " before its window came";
        ASSERT_NE (window.window, 0u) << ending << ":\n"
                                      << appLog.loadFileAsString();

        // Started: its JACK client has its input ports, which the tone feeds
        // (the client takes the name of the product, numbered when another has
        // it), and the editor has drawn its first frame.
        ASSERT_TRUE (standaloneWaitUntil ([&]
                                          {
                                              for (const auto& name : {"Dravolune", "Dravolune-01", "Dravolune-02"})
                                                  if (tone.connectTo (name))
                                                      return true;
                                              return false; }))
            << "the program's input ports never came";

        const auto stopKey = juce::Rectangle<int> (14, 14).withCentre (StandaloneEditorPlace{window.bounds()}.at (standaloneStopKey));
        ASSERT_TRUE (standaloneWaitUntil ([&]
                                          { return window.brightness (stopKey) > 0.1; }))
            << "the editor never showed";
    };

    const auto quitProgram = [&] (StandaloneChild& child, StandaloneWindow& window)
    {
        window.close();
        ASSERT_TRUE (standaloneWaitUntil ([&]
                                          { return child.hasEnded(); }))
            << "the program did not quit";
        EXPECT_TRUE (WIFEXITED (child.status) && WEXITSTATUS (child.status) == 0) << appLog.loadFileAsString();
    };

    juce::File take;
    juce::String firstState;
    int unmutedHeight = 0;
    {
        StandaloneChild app;
        StandaloneWindow window;
        startProgram (app, window);

        if (HasFatalFailure())
            return;

        unmutedHeight = window.bounds().getHeight();

        // REC readies the tape: the capture files open in the program's
        // temporary folder. PLAY runs the tape, and its counter.
        const StandaloneEditorPlace editor{window.bounds()};
        const auto captures = [&]
        { return temporary.findChildFiles (juce::File::findFiles, false, "Dravolune recording *.wav").size(); };
        ASSERT_TRUE (window.press (editor.at (standaloneRecordKey))) << "the Record key never went down";
        ASSERT_TRUE (standaloneWaitUntil ([&]
                                          { return captures() > 0; }))
            << "REC opened no capture file";

        const auto counter = juce::Rectangle<int> (40, 20).withCentre (editor.at (standaloneCounterDigits));
        const auto stopped = window.pixels (counter);
        ASSERT_TRUE (window.press (editor.at (standalonePlayKey))) << "the Play key never went down";
        ASSERT_TRUE (standaloneWaitUntil ([&]
                                          { return window.pixels (counter) != stopped; }))
            << "the tape did not start";

        // Two seconds of the tone from the moment the counter ran, then STOP,
        // which closes the take on track 1.
        const auto fedWhenRunning = tone.framesFed.load();
        ASSERT_TRUE (standaloneWaitUntil ([&]
                                          { return tone.framesFed.load() - fedWhenRunning >= 2 * standaloneRate; }));
        ASSERT_TRUE (window.press (editor.at (standaloneStopKey))) << "the Stop key never went down";

        const auto recordings = home.getChildFile ("Music/Dravolune/Recordings");
        ASSERT_TRUE (standaloneWaitUntil ([&]
                                          {
                                              const auto found = recordings.findChildFiles (juce::File::findFiles, true, "Take *");
                                              take = found.isEmpty() ? juce::File() : found.getFirst();
                                              return take != juce::File(); }))
            << testing_support::listFolder (home.getFullPathName().toStdString(), 40);

        const auto recorded = readStandaloneTake (take);
        EXPECT_GE (recorded.seconds, 1.9) << take.getFullPathName();
        EXPECT_GT (recorded.toneWindows, 0.8) << "the take does not hold the tone";

        quitProgram (app, window);
        firstState = savedState (settings);
        EXPECT_TRUE (firstState.isNotEmpty());
    }

    // The state names the take that track 1 plays.
    EXPECT_TRUE (firstState.contains (take.getFileName())) << "the saved state does not hold the take";

    {
        StandaloneChild app;
        StandaloneWindow window;
        startProgram (app, window);

        if (HasFatalFailure())
            return;

        // The input stays on: no notice above the editor.
        EXPECT_EQ (window.bounds().getHeight(), unmutedHeight);
        quitProgram (app, window);
    }

    const auto secondState = savedState (settings);
    EXPECT_TRUE (secondState == firstState) << "the second start did not bring the first state back whole: " << standaloneFirstDifference (firstState, secondState);
    testFolder.putAway();
}
