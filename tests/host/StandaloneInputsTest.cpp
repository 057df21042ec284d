// The standalone application's inputs and outputs as a musician's devices
// give them, the built program started with a JACK server of the test's own
// (tests/host/StandaloneAppFixture.h), its dummy driver with as many capture
// and playback ports as each test asks for:
// - eight capture ports, a tone of its own pitch into each pair, four tracks
//   armed on the four input buses: each take holds its own tone;
// - a fresh application (no state kept) on a two-port device, all four
//   tracks armed through the window: every take holds the input;
// - one capture port: "IN 1" records it on both sides; the settings that start
//   saved, and the next start on a two-port device opens both;
// - one or two playback ports, and ports disconnected and connected while it
//   plays and records: it lives, and plays the input on what is left.

#include "host/StandaloneAppFixture.h"

#include <array>

using namespace standalone_test;

namespace
{
    /** The instrument's state with the given tracks armed, each on its own
        bus in stereo (whatever defaults this process keeps). */
    juce::MemoryBlock inputsState (std::initializer_list<int> armed)
    {
        juce::MemoryBlock state;
        VornakiteAudioProcessor processor;

        const auto set = [&] (const juce::String& id, float value)
        {
            if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.findParameter (id)))
                p->setValueNotifyingHost (p->convertTo0to1 (value));
        };

        for (int track = 1; track <= 4; ++track)
        {
            set ("rec_input_" + juce::String (track), (float) track);
            set ("rec_input_mode_" + juce::String (track), 0.0f);
        }

        for (const auto track : armed)
            set (ParameterIDs::makeRecordEnableParameterID (track), 1.0f);

        processor.getStateInformation (state);
        return state;
    }

    /** The port names another port of the server is connected to. */
    std::vector<std::string> inputsConnections (jack_client_t* client, const std::string& port)
    {
        std::vector<std::string> names;
        auto* p = jack_port_by_name (client, port.c_str());

        if (p == nullptr)
            return names;

        if (const auto** connections = jack_port_get_all_connections (client, p))
        {
            for (auto** c = connections; *c != nullptr; ++c)
                names.emplace_back (*c);

            jack_free (connections);
        }

        return names;
    }

    /** A JACK client of the test that listens to one of the program's
        outputs: the share of its last 100 ms that is a tone's pitch, and its
        level. */
    struct InputsListener
    {
        jack_client_t* client = nullptr;
        jack_port_t* input = nullptr;
        std::atomic<juce::int64> framesHeard{0};
        std::atomic<float> level{0.0f};
        double energy = 0.0;
        int counted = 0;

        bool open (const std::string& server)
        {
            jack_status_t status{};
            client = jack_client_open ("dravolune-listener", (jack_options_t) (JackNoStartServer | JackServerName), &status, server.c_str());

            if (client == nullptr)
                return false;

            input = jack_port_register (client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            jack_set_process_callback (client, process, this);
            return input != nullptr && jack_activate (client) == 0;
        }

        static int process (jack_nframes_t frames, void* arg)
        {
            auto& self = *static_cast<InputsListener*> (arg);
            const auto* in = static_cast<const float*> (jack_port_get_buffer (self.input, frames));

            for (jack_nframes_t i = 0; i < frames; ++i)
                self.energy += (double) in[i] * in[i];

            self.counted += (int) frames;

            // The level of each 100 ms.
            if (self.counted >= sampleRate / 10)
            {
                self.level = (float) std::sqrt (self.energy / self.counted);
                self.energy = 0.0;
                self.counted = 0;
            }

            self.framesHeard += frames;
            return 0;
        }

        /** Waits until a full 100 ms after now has been heard, and says
            whether its level is above `threshold`. */
        bool hears (float threshold)
        {
            const auto from = framesHeard.load();
            return waitUntil ([&]
                              { return framesHeard.load() - from >= 2 * sampleRate / 10 && level.load() > threshold; });
        }

        ~InputsListener()
        {
            if (client != nullptr)
                jack_client_close (client);
        }
    };

    /** Records for two seconds of tone from the moment the counter ran, then
        STOP; waits for `count` takes. */
    void recordTakes (const Session& session, const AppWindow& window, ToneClient& clock, int count)
    {
        recordThroughWindow (session, window, [&]
                             {
                                 const auto fedWhenRunning = clock.framesFed.load();
                                 ASSERT_TRUE (waitUntil ([&]
                                                         { return clock.framesFed.load() - fedWhenRunning >= 2 * sampleRate; })); });

        if (::testing::Test::HasFatalFailure())
            return;

        ASSERT_TRUE (window.press (EditorPlace{window.bounds()}.at (stopKey))) << "the Stop key never went down";
        ASSERT_TRUE (waitUntil ([&]
                                { return session.takes().size() >= count; }))
            << testing_support::listFolder (session.home.getFullPathName().toStdString(), 40);
    }
} // namespace

TEST (StandaloneInputs, FourTonesIntoFourPairsLandOnFourTracks)
{
    ASSERT_TRUE (program().existsAsFile()) << program().getFullPathName();

    Session session;
    ASSERT_TRUE (session.startServer ({"-C", "8"})) << session.jackLog.loadFileAsString();

    // A pitch for each pair, each a whole number of periods in the 10 ms
    // windows a take is read in.
    const std::array<double, 4> pitches{500.0, 1000.0, 1500.0, 2000.0};
    std::array<std::unique_ptr<ToneClient>, 4> tones;

    for (size_t i = 0; i < tones.size(); ++i)
    {
        tones[i] = std::make_unique<ToneClient> (pitches[i], "dravolune-tone-" + std::to_string (i + 1));
        ASSERT_TRUE (tones[i]->open (session.server)) << session.jackLog.loadFileAsString();
    }

    ASSERT_TRUE (session.writeSettings (inputsState ({1, 2, 3, 4})));

    Child app;
    AppWindow window;
    session.startProgram (app, window);

    if (HasFatalFailure())
        return;

    const std::array<std::initializer_list<const char*>, 4> pairs{{{"in_1", "in_2"}, {"in_3", "in_4"}, {"in_5", "in_6"}, {"in_7", "in_8"}}};

    for (size_t i = 0; i < tones.size(); ++i)
        ASSERT_TRUE (waitUntil ([&]
                                { return !tones[i]->connectToProgram (pairs[i]).empty(); }))
            << "the program's input ports of pair " << i + 1 << " never came";

    recordTakes (session, window, *tones[0], 4);

    if (HasFatalFailure())
        return;

    // Each pitch is in one take, on both of its sides, and each take holds one pitch.
    const auto takes = session.takes();
    ASSERT_EQ (takes.size(), 4) << testing_support::listFolder (session.recordings.getFullPathName().toStdString(), 20);

    for (const auto hz : pitches)
    {
        int holding = 0;

        for (const auto& take : takes)
            if (readTake (take, hz, 0).toneWindows > 0.8 && readTake (take, hz, 1).toneWindows > 0.8)
                ++holding;

        EXPECT_EQ (holding, 1) << hz << " Hz";
    }

    session.quitProgram (app, window);
}

TEST (StandaloneInputs, AFreshApplicationOnAStereoDeviceRecordsEveryArmedTrack)
{
    ASSERT_TRUE (program().existsAsFile()) << program().getFullPathName();

    Session session;
    ASSERT_TRUE (session.startServer ({"-C", "2"})) << session.jackLog.loadFileAsString();

    ToneClient tone;
    ASSERT_TRUE (tone.open (session.server)) << session.jackLog.loadFileAsString();

    // A musician's first start: JACK chosen and the input on, no instrument state.
    ASSERT_TRUE (session.settings.replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    )" + juce::String (jackDeviceSetup) + R"(
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="windowX" val="0"/>
  <VALUE name="windowY" val="0"/>
</PROPERTIES>
)"));

    Child app;
    AppWindow window;
    session.startProgram (app, window, &tone);

    if (HasFatalFailure())
        return;

    // ARM on each track's strip, clicked once the program answers the
    // pointer there (its hover bubble shows below the key: a click the
    // program takes while still busy with its first frames goes by
    // unanswered), until it shows lit.
    const EditorPlace editor{window.bounds()};

    for (int track = 1; track <= 4; ++track)
    {
        const auto arm = editor.at ({20 + 112 * (track - 1) + 82, 29 + 10 + 9});
        const auto key = juce::Rectangle<int> (10, 8).withCentre (arm);
        const auto below = juce::Rectangle<int> (40, 20).withCentre (arm.translated (0, 30));
        const auto unlit = window.pixels (key), bare = window.pixels (below);
        int wiggle = 0;
        ASSERT_TRUE (waitUntil ([&]
                                {
                                    // The pointer moves a pixel back and forth on the key until the bubble shows.
                                    AppWindow::xdotool ({"mousemove", "--window", std::to_string (window.window), std::to_string (arm.x + (wiggle++ % 2)), std::to_string (arm.y)});
                                    return window.pixels (below) != bare; }))
            << "track " << track << "'s ARM shows no hover bubble";
        ASSERT_TRUE (window.click (arm));
        ASSERT_TRUE (waitUntil ([&]
                                { return window.pixels (key) != unlit; }))
            << "track " << track << "'s ARM did not light";
    }

    recordTakes (session, window, tone, 4);

    if (HasFatalFailure())
        return;

    // No take is silent: each holds the tone, fed into both ports.
    const auto takes = session.takes();
    ASSERT_EQ (takes.size(), 4);

    for (const auto& take : takes)
        EXPECT_GT (readTake (take).toneWindows, 0.8) << take.getFileName() << " does not hold the input";

    session.quitProgram (app, window);
}

TEST (StandaloneInputs, AOneChannelDeviceRecordsOnInputBusOneAndDoesNotShrinkTheNextStart)
{
    ASSERT_TRUE (program().existsAsFile()) << program().getFullPathName();

    Session session;
    ASSERT_TRUE (session.startServer ({"-C", "1"})) << session.jackLog.loadFileAsString();

    ToneClient tone;
    ASSERT_TRUE (tone.open (session.server)) << session.jackLog.loadFileAsString();
    ASSERT_TRUE (session.writeSettings (inputsState ({1})));

    {
        Child app;
        AppWindow window;
        session.startProgram (app, window);

        if (HasFatalFailure())
            return;

        ASSERT_TRUE (waitUntil ([&]
                                { return !tone.connectToProgram ({"in_1"}).empty(); }))
            << "the program's input port never came";

        recordTakes (session, window, tone, 1);

        if (HasFatalFailure())
            return;

        // "IN 1" (stereo) holds the one channel on both sides.
        const auto take = session.takes().getFirst();
        EXPECT_GT (readTake (take, toneHz, 0).toneWindows, 0.8) << "the left side does not hold the input";
        EXPECT_GT (readTake (take, toneHz, 1).toneWindows, 0.8) << "the right side does not hold the input";

        session.quitProgram (app, window);
    }

    // The next start, with the settings the first one saved, on a device of two capture ports.
    tone.close();
    session.stopServer();
    ASSERT_TRUE (session.startServer ({"-C", "2"})) << session.jackLog.loadFileAsString();
    ASSERT_TRUE (tone.open (session.server));

    Child app;
    AppWindow window;
    session.startProgram (app, window);

    if (HasFatalFailure())
        return;

    std::string name;
    ASSERT_TRUE (waitUntil ([&]
                            { return !(name = tone.connectToProgram ({"in_1", "in_2"})).empty(); }));

    // Both of the program's input ports were opened on the device's capture ports.
    for (const auto* port : {"in_1", "in_2"})
    {
        const auto connections = inputsConnections (tone.client, name + ":" + port);
        EXPECT_TRUE (std::find (connections.begin(), connections.end(), std::string ("system:capture_") + (port + 3)) != connections.end())
            << port << " is not connected to the device";
    }

    session.quitProgram (app, window);
}

class StandaloneInputsPorts : public ::testing::TestWithParam<int>
{
};

TEST_P (StandaloneInputsPorts, PortsComingAndGoingWhileItPlaysAndRecordsLeaveItPlayingOnWhatIsLeft)
{
    ASSERT_TRUE (program().existsAsFile()) << program().getFullPathName();

    const int playbackPorts = GetParam();
    Session session;
    ASSERT_TRUE (session.startServer ({"-C", "2", "-P", std::to_string (playbackPorts)})) << session.jackLog.loadFileAsString();

    ToneClient tone;
    InputsListener listener;
    ASSERT_TRUE (tone.open (session.server)) << session.jackLog.loadFileAsString();
    ASSERT_TRUE (listener.open (session.server));
    ASSERT_TRUE (session.writeSettings (inputsState ({1})));

    Child app;
    AppWindow window;
    session.startProgram (app, window, &tone);

    if (HasFatalFailure())
        return;

    const auto name = tone.connectToProgram();
    const auto toneOut = std::string (jack_port_name (tone.output));
    const auto listenerIn = std::string (jack_port_name (listener.input));
    ASSERT_EQ (jack_connect (listener.client, (name + ":out_1").c_str(), listenerIn.c_str()), 0);

    // Armed, the track sends its input to the outputs.
    ASSERT_TRUE (listener.hears (0.05f)) << "the input is not heard on out_1";

    const auto change = [&] (bool connect, const std::string& from, const std::string& to)
    {
        const auto result = connect ? jack_connect (tone.client, from.c_str(), to.c_str()) : jack_disconnect (tone.client, from.c_str(), to.c_str());
        EXPECT_TRUE (result == 0 || result == EEXIST) << (connect ? "connect " : "disconnect ") << from << " " << to;
    };

    recordThroughWindow (session, window, [&]
                         {
                             // Each change restarts the program's device with other ports.
                             change (false, toneOut, name + ":in_2");
                             ASSERT_TRUE (listener.hears (0.05f)) << "not heard with in_2 gone";

                             if (playbackPorts > 1)
                             {
                                 change (false, name + ":out_2", "system:playback_2");
                                 change (false, toneOut, name + ":in_1");
                                 change (true, toneOut, name + ":in_1");
                                 ASSERT_TRUE (listener.hears (0.05f)) << "not heard with out_2 gone";
                             }

                             change (false, name + ":out_1", "system:playback_1");
                             change (false, toneOut, name + ":in_1");
                             ASSERT_FALSE (app.hasEnded()) << app.ending();
                             change (true, name + ":out_1", "system:playback_1");
                             change (true, toneOut, name + ":in_2");
                             ASSERT_TRUE (listener.hears (0.05f)) << "not heard on in_2 alone";
                             change (true, toneOut, name + ":in_1");
                             ASSERT_TRUE (tone.feeds (sampleRate)); });

    if (HasFatalFailure())
        return;

    ASSERT_FALSE (app.hasEnded()) << app.ending() << ":\n"
                                  << session.appLog.loadFileAsString();
    ASSERT_TRUE (window.press (EditorPlace{window.bounds()}.at (stopKey))) << "the Stop key never went down";
    EXPECT_TRUE (waitUntil ([&]
                            { return !session.takes().isEmpty(); }))
        << "no take";
    EXPECT_TRUE (listener.hears (0.05f)) << "the input is not heard after the take";

    session.quitProgram (app, window);
}

INSTANTIATE_TEST_SUITE_P (PlaybackPorts, StandaloneInputsPorts, ::testing::Values (1, 2), [] (const auto& row)
                          { return std::to_string (row.param) + (row.param == 1 ? "Port" : "Ports"); });
