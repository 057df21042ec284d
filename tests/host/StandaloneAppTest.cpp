// The standalone application as a musician meets it: the built program started
// with a JACK server of the test's own, its settings, home and data folders in
// the test's folder (tests/host/StandaloneAppFixture.h). The settings are those
// of a musician who chose JACK, switched the input on and armed track 1. A JACK
// client of the test feeds a tone into the program's input; the test records
// with the window's transport keys (pressed through the X server as a hand
// does), stops after two seconds of audio, and finds the tone in the take on
// disk. The program then quits from its window's close, starts again and quits
// again: the state it saved the second time is the first one, the take on
// track 1 included, and the input stays on.

#include "host/StandaloneAppFixture.h"

using namespace standalone_test;

TEST (StandaloneApp, RecordsATakeFromJackThroughItsWindowAndBringsItsStateBackAtTheNextStart)
{
    ASSERT_TRUE (program().existsAsFile()) << program().getFullPathName();

    Session session;
    ASSERT_TRUE (session.startServer()) << session.jackLog.loadFileAsString();

    ToneClient tone;
    ASSERT_TRUE (tone.open (session.server)) << session.jackLog.loadFileAsString();
    ASSERT_TRUE (session.writeSettings (armedState ({1})));

    juce::File take;
    juce::String firstState;
    int unmutedHeight = 0;
    {
        Child app;
        AppWindow window;
        session.startProgram (app, window, &tone);

        if (HasFatalFailure())
            return;

        unmutedHeight = window.bounds().getHeight();

        // REC readies the tape, PLAY runs it; two seconds of the tone from
        // the moment the counter ran, then STOP, which closes the take on
        // track 1.
        recordThroughWindow (session, window, [&]
                             {
                                 const auto fedWhenRunning = tone.framesFed.load();
                                 ASSERT_TRUE (waitUntil ([&]
                                                         { return tone.framesFed.load() - fedWhenRunning >= 2 * sampleRate; })); });

        if (HasFatalFailure())
            return;

        ASSERT_TRUE (window.press (EditorPlace{window.bounds()}.at (stopKey))) << "the Stop key never went down";

        ASSERT_TRUE (waitUntil ([&]
                                {
                                    const auto found = session.takes();
                                    take = found.isEmpty() ? juce::File() : found.getFirst();
                                    return take != juce::File(); }))
            << testing_support::listFolder (session.home.getFullPathName().toStdString(), 40);

        const auto recorded = readTake (take);
        EXPECT_GE (recorded.seconds, 1.9) << take.getFullPathName();
        EXPECT_GT (recorded.toneWindows, 0.8) << "the take does not hold the tone";

        session.quitProgram (app, window);
        firstState = savedState (session.settings);
        EXPECT_TRUE (firstState.isNotEmpty());
    }

    // The state names the take that track 1 plays.
    EXPECT_TRUE (firstState.contains (take.getFileName())) << "the saved state does not hold the take";

    {
        Child app;
        AppWindow window;
        session.startProgram (app, window, &tone);

        if (HasFatalFailure())
            return;

        // The input stays on: no notice above the editor.
        EXPECT_EQ (window.bounds().getHeight(), unmutedHeight);
        session.quitProgram (app, window);
    }

    const auto secondState = savedState (session.settings);
    EXPECT_TRUE (secondState == firstState) << "the second start did not bring the first state back whole: " << firstDifference (firstState, secondState);
    session.testFolder.putAway();
}
