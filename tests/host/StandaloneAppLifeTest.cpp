// The standalone application's life as a musician meets it, the built program
// under the test's own X display and JACK server (tests/host/StandaloneAppFixture.h):
// no audio device told on the deck, with the key to the audio settings; the
// JACK server gone mid-take and back (the take kept, the ports back, a take
// recorded again); every way of quitting mid-take keeping the take on its
// track; one application per settings file; the input switch's tooltip; and
// the window first, before the recordings an ended process left are brought
// back.

#include "host/StandaloneAppFixture.h"
#include "support/LeftCaptures.h"

using namespace standalone_test;

namespace
{
    /** Records on track 1 until the tone fed `seconds` of audio into the running tape. */
    void recordTone (const Session& session, const AppWindow& window, ToneClient& tone, double seconds)
    {
        recordThroughWindow (session, window, [&]
                             {
                                 const auto from = tone.framesFed.load();
                                 ASSERT_TRUE (waitUntil ([&]
                                                         { return tone.framesFed.load() - from >= (juce::int64) (seconds * sampleRate); })); });
    }

    /** A take in the recordings folder other than `earlier`, once there
        is one (the folder lists its files in no order). */
    juce::File waitForTake (const Session& session, const juce::File& earlier = {})
    {
        juce::File take;
        waitUntil ([&]
                   {
                       for (const auto& found : session.takes())
                           if (found != earlier)
                               take = found;

                       return take != juce::File(); });
        return take;
    }
} // namespace

TEST (StandaloneAppLife, NoAudioDeviceIsToldOnTheDeckAndItsKeyOpensTheAudioSettings)
{
    Session session; // no JACK server under its name, and no sound card in the test's world
    ASSERT_TRUE (session.writeSettings (armedState ({1})));

    Child app;
    AppWindow window;
    session.startProgram (app, window);

    if (HasFatalFailure())
        return;

    EXPECT_TRUE (waitUntil ([&]
                            { return appNoticeShows (window) && session.logSays ("No audio device"); }))
        << session.appLog.loadFileAsString();
    EXPECT_TRUE (session.logSays ("Start JACK"));

    // Its key opens the audio settings: a window of the program's own. A
    // quick click the program, still busy, lets go by is given again (once
    // the settings show, they hold every other click of the window).
    const auto before = window.windowsOf (app.pid).size();
    auto clicked = std::chrono::steady_clock::now() - std::chrono::seconds (10);
    EXPECT_TRUE (waitUntil ([&]
                            {
                                if (window.windowsOf (app.pid).size() > before)
                                    return true;

                                if (std::chrono::steady_clock::now() - clicked >= std::chrono::seconds (3))
                                {
                                    window.click (EditorPlace{window.bounds()}.at (appNoticeButton));
                                    clicked = std::chrono::steady_clock::now();
                                }

                                return false; }))
        << "the audio settings never opened";

    // The quit closes the dialog first, and ends well.
    session.quitProgram (app, window);
}

TEST (StandaloneAppLife, TheJackServerGoneMidTakeIsToldTheTakeKeptAndItsReturnConnectsAgainAndRecords)
{
    Session session;
    ASSERT_TRUE (session.startServer()) << session.jackLog.loadFileAsString();

    ToneClient tone;
    ASSERT_TRUE (tone.open (session.server));
    ASSERT_TRUE (session.writeSettings (armedState ({1})));

    Child app;
    AppWindow window;
    session.startProgram (app, window, &tone);

    if (HasFatalFailure())
        return;

    EXPECT_FALSE (appNoticeShows (window));

    // The server ends while the tape records: the deck says so, and the take
    // ends as at STOP and lands.
    recordTone (session, window, tone, 1.0);

    if (HasFatalFailure())
        return;

    // The tone feeds until the server is gone, however long its end takes
    // on a loaded machine: the take holds it to its last block.
    session.stopServer();
    const auto stopped = std::chrono::steady_clock::now();
    tone.close();

    EXPECT_TRUE (waitUntil ([&]
                            { return appNoticeShows (window) && session.logSays ("The JACK server stopped"); }))
        << session.appLog.loadFileAsString();
    const auto told = std::chrono::steady_clock::now();

    const auto first = waitForTake (session);
    ASSERT_NE (first, juce::File()) << testing_support::listFolder (session.folder.getFullPathName().toStdString(), 40);
    EXPECT_GT (readTake (first).toneWindows, 0.5) << "the take cut by the server's end does not hold the tone";
    EXPECT_FALSE (app.hasEnded()) << app.ending();

    // The server starts again: the program connects by itself, its ports
    // come back, the notice goes, and a take records.
    ASSERT_TRUE (session.startServer()) << session.jackLog.loadFileAsString();
    const auto restarted = std::chrono::steady_clock::now();
    ASSERT_TRUE (tone.open (session.server));
    ASSERT_TRUE (waitUntil ([&]
                            { return !tone.connectToProgram().empty(); }))
        << "the program's ports never came back:\n"
        << session.appLog.loadFileAsString();

    // The figures, for the record (no bound on them here).
    const auto ms = [] (auto d)
    { return (long long) std::chrono::duration_cast<std::chrono::milliseconds> (d).count(); };
    std::cout << "[ figures  ] the server's end told after " << ms (told - stopped) << " ms, its ports back "
              << ms (std::chrono::steady_clock::now() - restarted) << " ms after it answered again\n";
    EXPECT_TRUE (waitUntil ([&]
                            { return !appNoticeShows (window); }))
        << "the notice stayed";
    EXPECT_TRUE (session.logSays ("the audio device runs again"));

    // Its output ports are back where they were: on the server's playback.
    ASSERT_TRUE (waitUntil ([&]
                            {
                                auto* port = jack_port_by_name (tone.client, "system:playback_1");
                                return port != nullptr && jack_port_connected (port) > 0; }))
        << "the program's outputs were not connected again";

    // The tape stopped with the device (the STOP): REC and PLAY record again.
    recordTone (session, window, tone, 1.0);

    if (HasFatalFailure())
        return;

    ASSERT_TRUE (window.press (EditorPlace{window.bounds()}.at (stopKey)));
    const auto second = waitForTake (session, first);
    ASSERT_NE (second, juce::File());
    EXPECT_GT (readTake (second).toneWindows, 0.5) << "the take after the server's return does not hold the tone";

    session.quitProgram (app, window);
    session.testFolder.putAway();
}

/** A way of quitting while the tape records. */
struct StandaloneQuit
{
    const char* name;
    int signal; // 0: the window's close
};

class StandaloneAppQuit : public ::testing::TestWithParam<StandaloneQuit>
{
};

TEST_P (StandaloneAppQuit, MidTakeTheTakeLandsOnItsTrackAndTheNextStartHasIt)
{
    Session session;
    ASSERT_TRUE (session.startServer()) << session.jackLog.loadFileAsString();

    ToneClient tone;
    ASSERT_TRUE (tone.open (session.server));
    ASSERT_TRUE (session.writeSettings (armedState ({1})));

    {
        Child app;
        AppWindow window;
        session.startProgram (app, window, &tone);

        if (HasFatalFailure())
            return;

        recordTone (session, window, tone, 1.5);

        if (HasFatalFailure())
            return;

        if (GetParam().signal == 0)
            window.close();
        else
            ASSERT_TRUE (app.signal (GetParam().signal));

        ASSERT_TRUE (Session::waitUntilEnded (app)) << "the program did not quit";
        EXPECT_TRUE (app.endedWell()) << app.ending() << ":\n"
                                      << session.appLog.loadFileAsString();
    }

    // The take landed on track 1 before the state was saved: the state names
    // it, and it holds the tone.
    const auto takes = session.takes();
    ASSERT_EQ (takes.size(), 1) << testing_support::listFolder (session.folder.getFullPathName().toStdString(), 40);
    const auto take = takes.getFirst();
    EXPECT_TRUE (take.hasFileExtension ("flac")) << take.getFullPathName() << " was kept, not placed";
    EXPECT_GT (readTake (take).toneWindows, 0.5);

    const auto state = savedState (session.settings);
    EXPECT_TRUE (state.contains (take.getFileName())) << "the saved state does not name the take";

    // The next start plays it: its own state, saved again, still names it.
    {
        Child app;
        AppWindow window;
        session.startProgram (app, window, &tone);

        if (HasFatalFailure())
            return;

        session.quitProgram (app, window);
    }

    const auto next = savedState (session.settings);
    EXPECT_TRUE (next.contains (take.getFileName())) << "the next start lost the take: " << firstDifference (state, next);
    session.testFolder.putAway();
}

INSTANTIATE_TEST_SUITE_P (Ways, StandaloneAppQuit,
                          ::testing::Values (StandaloneQuit{"WindowClose", 0}, StandaloneQuit{"Sigterm", SIGTERM},
                                             StandaloneQuit{"Sigint", SIGINT}, StandaloneQuit{"Sighup", SIGHUP}),
                          [] (const ::testing::TestParamInfo<StandaloneQuit>& row)
                          { return std::string (row.param.name); });

TEST (StandaloneAppLife, ASecondStartBringsTheRunningWindowToTheFrontAndEndsWithoutTouchingItsSettings)
{
    Session session;
    ASSERT_TRUE (session.startServer()) << session.jackLog.loadFileAsString();
    ASSERT_TRUE (session.writeSettings (armedState ({1})));

    Child first;
    AppWindow window;
    session.startProgram (first, window);

    if (HasFatalFailure())
        return;

    // The running window asks the window manager for the front: a message
    // to the display's root, which the test hears as a window manager would.
    XSelectInput (window.display, DefaultRootWindow (window.display), SubstructureNotifyMask);
    XSync (window.display, False);
    const auto activeAtom = XInternAtom (window.display, "_NET_ACTIVE_WINDOW", False);
    const auto settingsBefore = session.settings.loadFileAsString();
    const auto modifiedBefore = session.settings.getLastModificationTime();

    Child second;
    const auto secondLog = session.folder.getChildFile ("second.log");
    ASSERT_TRUE (second.start ({program().getFullPathName().toStdString()}, session.environment, secondLog));
    ASSERT_TRUE (waitUntil ([&]
                            { return second.hasEnded(); }))
        << "the second start did not end";
    EXPECT_TRUE (second.endedWell()) << second.ending();
    EXPECT_TRUE (secondLog.loadFileAsString().contains ("already runs")) << secondLog.loadFileAsString();

    bool raised = false;
    EXPECT_TRUE (waitUntil ([&]
                            {
                                while (XPending (window.display) > 0)
                                {
                                    XEvent event{};
                                    XNextEvent (window.display, &event);
                                    raised = raised || (event.type == ClientMessage && event.xclient.message_type == activeAtom && event.xclient.window == window.window);
                                }
                                return raised; }))
        << "the running window did not ask for the front";

    XSelectInput (window.display, DefaultRootWindow (window.display), NoEventMask);
    EXPECT_FALSE (first.hasEnded()) << first.ending();
    EXPECT_EQ (session.settings.loadFileAsString(), settingsBefore);
    EXPECT_EQ (session.settings.getLastModificationTime(), modifiedBefore);

    session.quitProgram (first, window);
    session.testFolder.putAway();
}

TEST (StandaloneAppLife, TheInputSwitchShowsItsTooltipAndTheDesktopEntryNamesTheWindowsClass)
{
    Session session;
    ASSERT_TRUE (session.startServer()) << session.jackLog.loadFileAsString();
    ASSERT_TRUE (session.writeSettings (armedState ({})));

    Child app;
    AppWindow window;
    session.startProgram (app, window);

    if (HasFatalFailure())
        return;

    // The desktop entry the set-up writes matches the window to it.
    const auto windowClass = juce::String (window.classHint()).fromFirstOccurrenceOf (".", false, false);
    EXPECT_TRUE (windowClass.isNotEmpty());
    const auto setup = juce::File (DRAVOLUNE_SOURCE_DIR "/scripts/setup.sh").loadFileAsString();
    EXPECT_TRUE (setup.contains ("StartupWMClass=" + windowClass + "\n")) << "the window's class is " << windowClass;

    // The pointer rests on the switch of the window in use (a click on its
    // title bar makes it the active one, as a desktop does): its tooltip, a
    // window of its own, shows. The pointer comes again each few seconds (a
    // rest is no action: nothing else changes).
    const auto before = window.windowsOf (app.pid).size();
    auto rested = std::chrono::steady_clock::now() - std::chrono::seconds (10);
    EXPECT_TRUE (waitUntil ([&]
                            {
                                if (std::chrono::steady_clock::now() - rested >= std::chrono::seconds (3))
                                {
                                    window.click ({700, 12});
                                    AppWindow::xdotool ({"mousemove", "--window", std::to_string (window.window), std::to_string (inputSwitchInWindow.x), std::to_string (inputSwitchInWindow.y)});
                                    rested = std::chrono::steady_clock::now();
                                }

                                return window.windowsOf (app.pid).size() > before; }))
        << "no tooltip showed";

    session.quitProgram (app, window);
    session.testFolder.putAway();
}

TEST (StandaloneAppLife, TheWindowComesFirstAndTheRecordingsAnEndedProcessLeftAreBroughtBackBesideIt)
{
    Session session;
    ASSERT_TRUE (session.startServer()) << session.jackLog.loadFileAsString();
    ASSERT_TRUE (session.writeSettings (armedState ({})));

    // Eight recordings of ten seconds that a process which ended left in its
    // temporary folder, their headers stating no audio (it never completed them).
    constexpr int left = 8;

    for (int i = 0; i < left; ++i)
    {
        const auto capture = testing_support::leftCapture (2, sampleRate, 10 * sampleRate);
        ASSERT_TRUE (session.temporary.getChildFile ("Dravolune recording " + juce::String::toHexString (0x10000000 + i) + ".wav").replaceWithData (capture.getData(), capture.getSize()));
    }

    const auto started = std::chrono::steady_clock::now();
    Child app;
    AppWindow window;
    session.startProgram (app, window);

    if (HasFatalFailure())
        return;

    const auto windowCame = std::chrono::steady_clock::now();

    // Brought back beside the window: eight takes, and the card that tells of them.
    EXPECT_TRUE (waitUntil ([&]
                            { return session.takes().size() == left; }))
        << testing_support::listFolder (session.folder.getFullPathName().toStdString(), 40);

    const auto takeNotice = [&]
    {
        const EditorPlace editor{window.bounds()};
        return window.shareOfColour (takeNoticeCard.withPosition (editor.at (takeNoticeCard.getPosition())), takeNoticeColour) > 0.3;
    };
    EXPECT_TRUE (waitUntil (takeNotice)) << "the card of the recordings brought back never showed";
    const auto broughtBack = std::chrono::steady_clock::now();

    // The figures, for the record (no bound on them here: bench/ keeps speed).
    const auto ms = [] (auto d)
    { return (long long) std::chrono::duration_cast<std::chrono::milliseconds> (d).count(); };
    std::cout << "[ figures  ] window after " << ms (windowCame - started) << " ms, eight recordings brought back and told after "
              << ms (broughtBack - started) << " ms\n";

    session.quitProgram (app, window);
    session.testFolder.putAway();
}
