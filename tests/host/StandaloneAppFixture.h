// What the standalone application's tests share: the built program started
// with a JACK server of the test's own (the dummy backend: no sound card, not
// real-time, a name of its own so that runs never meet, and a client timeout
// a loaded machine meets), its settings, home, temporary and data folders in
// the test's folder; its window found on the X display and its keys pressed
// as a hand does; JACK clients of the test that feed it tones; and waits on
// conditions, bounded only as a guard against a hang.
//
// Include it after the framework and the test framework only: Xlib's macros
// would break them. A file that includes it compiles on its own (outside the
// unity batches), for the same reason.

#pragma once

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
#include "host/StandaloneAppProcesses.h"
#include "host/StandaloneAppWindow.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace standalone_test
{
    /** A take's length, and how much of its audio between 10 % and 90 % of
        its length is the tone: the share of its 10 ms windows (ten periods
        of a 1 kHz tone) that hold the tone at a level, nine tenths or more
        of their energy at its pitch. Counted by windows, as a JACK server
        without real-time scheduling on a busy machine skips a cycle now and
        then, and the break that leaves in the tone's phase spoils only the
        window around it. */
    struct Take
    {
        double seconds = 0.0, toneWindows = 0.0;
    };

    inline Take readTake (const juce::File& file, double hz = toneHz, int channel = 0)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        Take take;

        if (reader == nullptr || reader->lengthInSamples <= 0)
            return take;

        take.seconds = (double) reader->lengthInSamples / reader->sampleRate;
        const auto start = reader->lengthInSamples / 10, length = reader->lengthInSamples * 8 / 10;
        juce::AudioBuffer<float> audio (2, (int) length);
        reader->read (&audio, 0, (int) length, start, true, true);

        const auto window = juce::roundToInt (reader->sampleRate / 100.0);
        const auto step = juce::MathConstants<double>::twoPi * hz / reader->sampleRate;
        const auto ch = juce::jlimit (0, (int) reader->numChannels - 1, channel);
        int windows = 0, toneWindows = 0;

        for (int first = 0; first + window <= audio.getNumSamples(); first += window, ++windows)
        {
            double energy = 0.0, re = 0.0, im = 0.0;

            for (int i = 0; i < window; ++i)
            {
                const double s = audio.getSample (ch, first + i);
                energy += s * s;
                re += s * std::cos (step * i);
                im += s * std::sin (step * i);
            }

            // A pure tone at that pitch gives a share of about 1.
            const auto rms = std::sqrt (energy / window);
            const auto share = energy > 0.0 ? 2.0 * (re * re + im * im) / (window * energy) : 0.0;

            if (rms > 0.05 && share > 0.9)
                ++toneWindows;
        }

        take.toneWindows = windows > 0 ? (double) toneWindows / windows : 0.0;
        return take;
    }

    /** The instrument's state the settings file keeps, as its XML text. */
    inline juce::String savedState (const juce::File& settings)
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
    inline std::string firstDifference (const juce::String& a, const juce::String& b)
    {
        int i = 0;

        while (i < a.length() && i < b.length() && a[i] == b[i])
            ++i;

        return "at " + std::to_string (i) + ": [" + a.substring (juce::jmax (0, i - 80), i + 120).toStdString() + "] / [" + b.substring (juce::jmax (0, i - 80), i + 120).toStdString() + "]";
    }

    /** The instrument's state with the given tracks (1 to 4) armed, as the
        holder keeps it. */
    inline juce::MemoryBlock armedState (std::initializer_list<int> tracks = {1})
    {
        juce::MemoryBlock state;
        VornakiteAudioProcessor processor;

        for (const auto track : tracks)
            if (auto* arm = processor.findParameter (ParameterIDs::makeRecordEnableParameterID (track)))
                arm->setValueNotifyingHost (1.0f);

        processor.getStateInformation (state);
        return state;
    }

    /** The device setup a musician has after choosing JACK's ports. */
    inline const char* const jackDeviceSetup = R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="512" audioDeviceInChans="11" audioDeviceOutChans="11"/>)";

    /**
        A test's world for the program: its folders (home, settings, data,
        cache, temporary) in a test folder, the environment the program and
        the JACK server get (this process's, those folders in place of the
        user's, the server's name), a JACK server of the test's own and the
        program's settings file. Make it on the test's thread; it ends the
        server and removes the folder (kept when the test failed) as it goes.
    */
    struct Session
    {
        testing_support::TestFolder testFolder;
        const juce::File folder = testFolder.getFile();
        const juce::File home = folder.getChildFile ("home"), config = folder.getChildFile ("config"), temporary = folder.getChildFile ("tmp");
        const juce::File data = folder.getChildFile ("data"), cache = folder.getChildFile ("cache");
        const juce::File settings = config.getChildFile ("Dravolune.settings");
        const juce::File appLog = folder.getChildFile ("Dravolune.log"), jackLog = folder.getChildFile ("jackd.log");
        const juce::File recordings = home.getChildFile ("Music/Dravolune/Recordings");
        const std::string server = "dravolune-test-" + std::to_string (::getpid()) + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).toStdString();
        std::vector<std::string> environment;
        Child jackServer;

        Session()
        {
            for (const auto& f : {home, config, temporary, data, cache})
                EXPECT_TRUE (f.createDirectory()) << f.getFullPathName();

            for (auto** e = environ; *e != nullptr; ++e)
            {
                const std::string entry (*e);
                const auto name = entry.substr (0, entry.find ('='));

                if (name != "HOME" && name != "TMPDIR" && name != "JACK_DEFAULT_SERVER" && name.rfind ("XDG_", 0) != 0)
                    environment.push_back (entry);
            }

            for (const auto& [name, value] : {std::pair<std::string, juce::File> ("HOME", home), {"TMPDIR", temporary}, {"XDG_CONFIG_HOME", config}, {"XDG_DATA_HOME", data}, {"XDG_CACHE_HOME", cache}})
                environment.push_back (name + "=" + value.getFullPathName().toStdString());

            environment.push_back ("JACK_DEFAULT_SERVER=" + server);

            // A sanitized program judges as the test program does (which has these built in).
            if (std::getenv ("ASAN_OPTIONS") == nullptr)
                environment.push_back ("ASAN_OPTIONS=detect_leaks=0");

            if (std::getenv ("UBSAN_OPTIONS") == nullptr)
                environment.push_back ("UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=" DRAVOLUNE_SOURCE_DIR "/.ci/ubsan.supp");
        }

        ~Session() { jackServer.end(); }

        /** Starts the JACK server (the dummy driver at 48 kHz, 512 frames a
            period, and the given driver arguments, e.g. {"-C", "8"}) and
            waits until a client can open on it. */
        bool startServer (const std::vector<std::string>& driverArguments = {})
        {
            std::vector<std::string> arguments{"jackd", "--no-realtime", "-t", std::to_string (jackClientTimeoutMilliseconds), "-d", "dummy", "-r", std::to_string (sampleRate), "-p", "512"};
            arguments.insert (arguments.end(), driverArguments.begin(), driverArguments.end());

            if (!jackServer.start (arguments, environment, jackLog))
                return false;

            return waitUntil ([&]
                              { return serverAnswers() || jackServer.hasEnded(); }) &&
                   !jackServer.hasEnded();
        }

        /** Whether a client can open on the server now. Asked first of a
            process of its own (`jack_lsp`): JACK's client library, once an
            open in this process met a server still making its shared memory,
            can fail every later open here, which a loaded machine's slow
            server start decides. Only then is it asked from this process. */
        bool serverAnswers() const
        {
            auto lspEnvironment = environment;
            lspEnvironment.push_back ("JACK_NO_START_SERVER=1");
            Child lsp;

            if (!lsp.start ({"jack_lsp"}, lspEnvironment, jackLog.getSiblingFile ("jack_lsp.log")) || !waitUntil ([&]
                                                                                                                  { return lsp.hasEnded(); }) ||
                !lsp.endedWell())
                return false;

            jack_status_t status{};
            auto* probe = jack_client_open ("dravolune-probe", (jack_options_t) (JackNoStartServer | JackServerName), &status, server.c_str());

            if (probe == nullptr)
                return false;

            jack_client_close (probe);
            return true;
        }

        /** Ends the JACK server (asked to, as its own stop does) and waits for it. */
        void stopServer() { jackServer.end(); }

        /** Writes the program's settings: a device setup, the input switch
            on, the window at the display's top-left corner, and the given
            instrument state. */
        bool writeSettings (const juce::MemoryBlock& state, const juce::String& deviceSetup = jackDeviceSetup) const
        {
            return settings.replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    )" + deviceSetup + R"(
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="windowX" val="0"/>
  <VALUE name="windowY" val="0"/>
  <VALUE name="filterState" val=")" + state.toBase64Encoding() +
                                             R"("/>
</PROPERTIES>
)");
        }

        /** Starts the program (with any extra arguments) and waits for its
            window and the editor's first frame. With a tone client, waits
            also until its ports came and the tone feeds them. On a failure
            the test has a fatal one. */
        void startProgram (Child& app, AppWindow& window, ToneClient* tone = nullptr, const std::vector<std::string>& arguments = {}) const
        {
            ASSERT_NE (window.display, nullptr);
            std::vector<std::string> command{program().getFullPathName().toStdString()};
            command.insert (command.end(), arguments.begin(), arguments.end());
            ASSERT_TRUE (app.start (command, environment, appLog));
            ASSERT_TRUE (waitUntil ([&]
                                    { return window.find (app.pid) || app.hasEnded(); }));
            ASSERT_NE (window.window, 0u) << (app.pid > 0 ? std::string ("no window came") : app.ending() + " before its window came") << ":\n"
                                          << appLog.loadFileAsString();

            if (tone != nullptr)
            {
                ASSERT_TRUE (waitUntil ([&]
                                        { return !tone->connectToProgram().empty(); }))
                    << "the program's input ports never came";
            }

            const auto stop = juce::Rectangle<int> (14, 14).withCentre (EditorPlace{window.bounds()}.at (stopKey));
            ASSERT_TRUE (waitUntil ([&]
                                    { return window.brightness (stop) > 0.1; }))
                << "the editor never showed";
        }

        /** Closes the program's window and waits until it has quit, well. */
        void quitProgram (Child& app, const AppWindow& window) const
        {
            window.close();
            ASSERT_TRUE (waitUntilEnded (app)) << "the program did not quit";
            EXPECT_TRUE (app.endedWell()) << app.ending() << ":\n"
                                          << appLog.loadFileAsString();
        }

        /** Waits until the program has ended, the pointer nudged by a pixel
            each second meanwhile: the framework reads the display's events
            only when its connection wakes it, and an event one of its own
            calls took off the connection first (the close) waits for the
            next one. A nudge reaches whatever window lies under the pointer,
            the program's gone or not. */
        static bool waitUntilEnded (Child& app)
        {
            auto nudged = std::chrono::steady_clock::now();
            int way = 1;

            return waitUntil ([&]
                              {
                                  if (app.hasEnded())
                                      return true;

                                  if (std::chrono::steady_clock::now() - nudged >= std::chrono::seconds (1))
                                  {
                                      AppWindow::xdotool ({"mousemove_relative", "--", std::to_string (way), "0"});
                                      way = -way;
                                      nudged = std::chrono::steady_clock::now();
                                  }

                                  return false; });
        }

        /** Whether the program's output says `text` (its notices say
            theirs there too). */
        bool logSays (const juce::String& text) const { return appLog.loadFileAsString().contains (text); }

        /** The takes in the recordings folder (any day). */
        juce::Array<juce::File> takes() const { return recordings.findChildFiles (juce::File::findFiles, true, "Take *"); }

        /** The program's capture files in its temporary folder. */
        int captures() const { return temporary.findChildFiles (juce::File::findFiles, false, "Dravolune recording *.wav").size(); }
    };

    /** Whether the deck shows the program's notice (AppNotice's card, its
        amber over most of its area). */
    inline bool appNoticeShows (const AppWindow& window)
    {
        const EditorPlace editor{window.bounds()};
        const auto area = appNoticeCard.withPosition (editor.at (appNoticeCard.getPosition()));
        return window.shareOfColour (area, appNoticeColour) > 0.4;
    }

    /** Records with the window's keys: REC (the capture files open), PLAY
        (the counter runs), then `whileRunning` is called with the tape
        running. On a failure the test has a fatal one. */
    template <typename Then>
    void recordThroughWindow (const Session& session, const AppWindow& window, Then&& whileRunning)
    {
        const EditorPlace editor{window.bounds()};
        ASSERT_TRUE (window.press (editor.at (recordKey))) << "the Record key never went down";
        ASSERT_TRUE (waitUntil ([&]
                                { return session.captures() > 0; }))
            << "REC opened no capture file";

        const auto counter = juce::Rectangle<int> (40, 20).withCentre (editor.at (counterDigits));
        const auto stopped = window.pixels (counter);
        ASSERT_TRUE (window.press (editor.at (playKey))) << "the Play key never went down";
        ASSERT_TRUE (waitUntil ([&]
                                { return window.pixels (counter) != stopped; }))
            << "the tape did not start";

        whileRunning();
    }
} // namespace standalone_test
