// The notice of failed takes in the editor, driven by the real processor: it
// tells what each track is losing while the tape records and leaves the
// transport keys in use; put away while a stalled disk makes a track lose
// input, it stays away while only the seconds grow, and comes back for a lost
// punch or a new loss with every loss still going on. Recordings a startup
// recovery brought back are told once, by the next editor that shows; with
// those it left waiting, on one card titled for both, whose last row brings
// each into view when they do not fit.

#include "core/RecordingFixture.h"

#include "core/RecordingFailureReport.h"
#include "editor/MainArea.h"
#include "engine/recovery/OpenFileScan.h"
#include "engine/recovery/RecoveredRecordings.h"
#include "support/RecordingFaults.h"
#include "support/UntoldRecordings.h"
#include "widgets/GUIAssets.h"

#include <map>

using namespace recordingTests;

namespace
{
    template <typename Type>
    Type* findNoticeEditorChild (juce::Component& root)
    {
        if (auto* found = dynamic_cast<Type*> (&root))
            return found;

        for (auto* child : root.getChildren())
            if (auto* found = findNoticeEditorChild<Type> (*child))
                return found;

        return nullptr;
    }

    struct RecordingFailureNoticeTest : RecordingFixture
    {
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};

        /** The processor's editor in a window of its own, as a host shows it. */
        std::unique_ptr<juce::AudioProcessorEditor> openEditor()
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            editor->addToDesktop (0);
            editor->setVisible (true);
            return editor;
        }
    };
} // namespace

namespace
{
    /** A press and release of the first button at a point of the editor,
        through its window as the system delivers a musician's click: a
        modal component would swallow it. */
    void recordingFailureClick (juce::Component& editor, juce::Point<int> point)
    {
        auto* peer = editor.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto position = peer->globalToLocal (editor.localPointToGlobal (point).toFloat());
        const auto time = juce::Time::currentTimeMillis();

        for (const auto& [mods, offset] : {std::pair<juce::ModifierKeys, int> ({}, 0),
                                           {juce::ModifierKeys::leftButtonModifier, 1},
                                           {{}, 2}})
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                    juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, time + offset);
    }

    /** A click on the notice's OK. */
    void recordingFailureClickOk (juce::Component& editor, RecordingFailureNotice& notice)
    {
        const auto& ok = notice.getDismissButton();
        recordingFailureClick (editor, editor.getLocalArea (&ok, ok.getLocalBounds()).getCentre());
    }
} // namespace

TEST_F (RecordingFailureNoticeTest, TellsTheFailedTakesAndLeavesTheTransportKeysInUse)
{
    auto editor = openEditor();

    auto* area = findNoticeEditorChild<MainArea> (*editor);
    ASSERT_NE (area, nullptr);
    auto& notice = area->getRecordingFailureNotice();
    auto& transport = processor.getTransport();

    // The paragraphs of the notice, and whether one of them begins with `opening` and holds `rest`.
    const auto paragraphs = [&]
    {
        auto lines = juce::StringArray::fromLines (notice.getText());
        lines.removeEmptyStrings();
        return lines.size();
    };
    const auto tells = [&] (const juce::String& opening, const juce::String& rest)
    {
        for (const auto& paragraph : juce::StringArray::fromLines (notice.getText()))
            if (paragraph.startsWith (opening) && paragraph.contains (rest))
                return true;

        return false;
    };
    const auto losing = [&] (int t)
    { return tells ("Track " + juce::String (t) + " is not recording: the temporary recording file could not be created (",
                    "). Not recorded so far: 1 punch, "); };

    // Two passes fail at once, and the tape goes on recording: the notice
    // tells at once what each track is losing (neither pass took a block:
    // the punch is lost), and the musician must be able to stop the tape.
    {
        testing_support::ScopedUnwritableTemporaryFolder unwritable;
        startRecording ({1, 2});
        const auto end = juce::Time::getMillisecondCounter() + 20000;

        while (!(notice.isVisible() && losing (1) && losing (2)) && juce::Time::getMillisecondCounter() < end)
        {
            renderBlock();
            testing_support::runMessageLoop (2);
        }
    }

    ASSERT_TRUE (notice.isVisible());
    ASSERT_TRUE (transport.isRecording());
    ASSERT_TRUE (transport.isTapeMoving());

    EXPECT_EQ (notice.getTitle(), "Recording failed");
    EXPECT_TRUE (losing (1)) << notice.getText();
    EXPECT_TRUE (losing (2)) << notice.getText();
    EXPECT_EQ (paragraphs(), 2) << notice.getText();

    // No modal window, and the whole text in sight at the notice's first size.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (notice.getTextSize(), RecordingFailureNotice::textSizes[0]);
    EXPECT_LE (notice.getTextViewport().getViewedComponent()->getHeight(), notice.getTextViewport().getHeight());

    // Beside the transport keys, the counter and the locators, never over them.
    const auto noticeBounds = editor->getLocalArea (&notice, notice.getLocalBounds());

    for (const auto* name : {"cueButton", "stopButton", "playButton", "rewindButton", "ffButton", "reverseButton",
                             "recordButton", "tapeCounter", "rtzButton", "locator1Button", "locator3Button", "setLocator3Button"})
    {
        auto* key = area->findChild (name);
        ASSERT_NE (key, nullptr) << name;
        const auto keyBounds = editor->getLocalArea (key, key->getLocalBounds());
        EXPECT_FALSE (noticeBounds.intersects (keyBounds)) << name;

        if (juce::String (name).endsWith ("Button"))
        {
            EXPECT_EQ (editor->getComponentAt (keyBounds.getCentre()), key) << name;
        }
    }

    const auto keyCentre = [&] (const char* name)
    {
        auto* key = area->findChild (name);
        return editor->getLocalArea (key, key->getLocalBounds()).getCentre();
    };

    // STOP stops the tape while the notice shows; PLAY runs it again.
    recordingFailureClick (*editor, keyCentre ("stopButton"));

    for (int b = 0; b < 200 && (transport.isRecording() || transport.isTapeMoving()); ++b)
    {
        renderBlock (false);
        testing_support::runMessageLoop (2);
    }

    EXPECT_FALSE (transport.isRecording());
    EXPECT_FALSE (transport.isTapeMoving());
    EXPECT_TRUE (notice.isVisible());

    // Once stopped, each failed take tells in its track's paragraph, in the
    // past, what it lost.
    const auto lost = [&] (int t)
    { return tells ("Track " + juce::String (t) + " could not record: the temporary recording file could not be created (",
                    "). Nothing of the take could be kept: the track keeps the clip it had before the take. Not recorded: 1 punch, "); };
    EXPECT_TRUE (testing_support::pumpUntil ([&]
                                             { return lost (1) && lost (2); },
                                             20000))
        << notice.getText();
    EXPECT_EQ (paragraphs(), 2) << notice.getText();
    EXPECT_FALSE (notice.getText().contains ("so far")) << notice.getText();

    recordingFailureClick (*editor, keyCentre ("playButton"));

    for (int b = 0; b < 200 && !transport.isTapeMoving(); ++b)
    {
        renderBlock (false);
        testing_support::runMessageLoop (2);
    }

    EXPECT_TRUE (transport.isTapeMoving());
    EXPECT_TRUE (notice.isVisible());

    // Its own button puts it away.
    recordingFailureClickOk (*editor, notice);
    EXPECT_FALSE (notice.isVisible());
    EXPECT_TRUE (notice.getText().isEmpty());

    transport.setStopHeld (true);
    renderBlock (false);
    transport.setStopHeld (false);
    editor->removeFromDesktop();
    editor.reset();
}

namespace
{
    /** The reports of input a track is losing, as the track tells them. */
    struct NoticeLossReports : TapeTrack::Listener
    {
        explicit NoticeLossReports (TapeTrack& t)
            : track (t)
        {
            track.addListener (this);
        }

        ~NoticeLossReports() override { track.removeListener (this); }

        void recordingFailed (TapeTrack&, const TakeFailure& failure) override
        {
            if (failure.when == TakeFailure::When::ongoing)
                ongoing.push_back (failure);
            else
            {
                ++outcomes;
                ended.push_back (failure.lossNumber);
            }
        }

        /** The paragraph of every loss still going on, as the track told it last. */
        juce::StringArray liveParagraphs() const
        {
            std::map<int, TakeFailure> latest;

            for (const auto& told : ongoing)
                if (std::find (ended.begin(), ended.end(), told.lossNumber) == ended.end())
                    latest[told.lossNumber] = told;

            juce::StringArray paragraphs;

            for (const auto& [number, told] : latest)
            {
                RecordingLedger::Failure failure;
                static_cast<TakeFailure&> (failure) = told;
                failure.track = track.getTrackNumber();
                paragraphs.add (RecordingFailureReport::describe (failure));
            }

            return paragraphs;
        }

        TapeTrack& track;
        std::vector<TakeFailure> ongoing;
        std::vector<int> ended;
        int outcomes = 0;
    };

    /** Counts the recording ends the transport delivers on the message thread. */
    struct NoticeRecordingStops : TapeTransport::Listener
    {
        explicit NoticeRecordingStops (TapeTransport& t)
            : transport (t)
        {
            transport.addListener (this);
        }

        ~NoticeRecordingStops() override { transport.removeListener (this); }

        void recordingStateChanged (bool recording) override { stops += recording ? 0 : 1; }

        TapeTransport& transport;
        int stops = 0;
    };
} // namespace

TEST_F (RecordingFailureNoticeTest, PutAwayDuringALossItStaysAwayWhileOnlySecondsGrowAndComesBackForALostPunch)
{
    processor.setNonRealtime (false); // a disk that holds the writes makes the track lose input
    testing_support::ScopedStalledCaptureStreams disk;
    auto editor = openEditor();

    auto* area = findNoticeEditorChild<MainArea> (*editor);
    ASSERT_NE (area, nullptr);
    auto& notice = area->getRecordingFailureNotice();
    auto& transport = processor.getTransport();
    NoticeLossReports reports{processor.getTrack (1)};
    NoticeRecordingStops edges{transport};

    // A punch out, delivered to the tracks.
    const auto punchOut = [&]
    {
        const auto stops = edges.stops;
        transport.toggleRecord (true);
        renderBlock();
        ASSERT_FALSE (transport.isRecording());
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return edges.stops > stops; },
                                                 testing_support::workBoundMilliseconds));
    };

    const auto renderAndPump = [this]
    {
        renderBlock();
        testing_support::runMessageLoop (1);
    };

    // Delivers the notice's hop (the main area shows failures one message later).
    const auto flush = []
    {
        bool done = false;
        juce::MessageManager::callAsync ([&done]
                                         { done = true; });
        ASSERT_TRUE (testing_support::pumpUntil ([&done]
                                                 { return done; },
                                                 testing_support::workBoundMilliseconds));
    };

    // Renders and pumps until `done`, for 20 s at most.
    const auto renderUntil = [&] (const std::function<bool()>& done)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;

        while (!done() && juce::Time::getMillisecondCounter() < deadline)
            renderAndPump();

        return done();
    };

    setParameter ("rec_enabled_1", 1.0f);
    transport.requestPlay (true);
    renderSeconds (0.05);

    // Punches until the track's passes are held in the disk and it loses input.
    for (int punch = 0; punch < 30 && reports.ongoing.empty(); ++punch)
    {
        transport.toggleRecord (true);

        for (int b = 0; b < 41; ++b)
            renderAndPump();

        punchOut();
    }

    ASSERT_FALSE (reports.ongoing.empty());

    // A punch lost whole: the notice tells it while the tape records.
    const auto toldBeforePunch = reports.ongoing.size();
    transport.toggleRecord (true);
    ASSERT_TRUE (renderUntil ([&]
                              { return reports.ongoing.size() > toldBeforePunch && notice.isVisible(); }));
    flush();
    ASSERT_TRUE (transport.isRecording());
    ASSERT_TRUE (notice.getText().contains ("Track 1 is not recording")) << notice.getText();
    const auto putAway = reports.ongoing.back();

    recordingFailureClickOk (*editor, notice);
    ASSERT_FALSE (notice.isVisible());

    // The punch goes on losing input: the track tells the seconds as they
    // grow, and the notice stays away.
    const auto toldBefore = reports.ongoing.size();
    ASSERT_TRUE (renderUntil ([&]
                              { return reports.ongoing.size() >= toldBefore + 2; }));
    flush();

    for (auto i = toldBefore; i < reports.ongoing.size(); ++i)
    {
        // Only seconds grew.
        EXPECT_EQ (reports.ongoing[i].lossNumber, putAway.lossNumber);
        EXPECT_EQ (reports.ongoing[i].lostPunches, putAway.lostPunches);
        EXPECT_GT (reports.ongoing[i].lostSeconds, putAway.lostSeconds);
    }

    EXPECT_EQ (reports.outcomes, 0); // the disk still holds every take
    EXPECT_FALSE (notice.isVisible());

    // A punch out and in again: the next punch is lost too, and the notice is back.
    punchOut();
    transport.toggleRecord (true);
    EXPECT_TRUE (renderUntil ([&]
                              { return notice.isVisible(); }));
    EXPECT_TRUE (transport.isRecording());
    EXPECT_TRUE (notice.getText().contains ("Track 1 ")) << notice.getText();

    // Back, it shows every loss still going on as last told: the one put
    // away with the one that brought it back, when that is another.
    const auto showsEveryLiveLoss = [&]
    {
        const auto live = reports.liveParagraphs();
        return !live.isEmpty() && std::all_of (live.begin(), live.end(), [&] (const juce::String& paragraph)
                                               { return notice.getText().contains (paragraph); });
    };
    EXPECT_TRUE (testing_support::pumpUntil (showsEveryLiveLoss, testing_support::workBoundMilliseconds))
        << notice.getText() << "\n--- live:\n"
        << reports.liveParagraphs().joinIntoString ("\n");

    // The disk answers; the takes land before the track goes.
    transport.toggleRecord (true);
    disk.release();

    for (int i = 0; i < 3000 && (events[0].finished < events[0].started || processor.isTrackRecording (1) || processor.getTrack (1).getWaitingPassCount() > 0); ++i)
    {
        testing_support::runMessageLoop (10);
        renderBlock (false);
    }

    EXPECT_EQ (events[0].finished, events[0].started);
    transport.setStopHeld (true);
    renderBlock (false);
    transport.setStopHeld (false);
    editor->removeFromDesktop();
    editor.reset();
}

TEST_F (RecordingFailureNoticeTest, PutAwayDuringALossItComesBackForANewLossShowingEveryLossStillGoingOn)
{
    auto editor = openEditor();

    auto* area = findNoticeEditorChild<MainArea> (*editor);
    ASSERT_NE (area, nullptr);
    auto& notice = area->getRecordingFailureNotice();
    auto& transport = processor.getTransport();
    NoticeLossReports first{processor.getTrack (1)}, second{processor.getTrack (2)};

    // Renders and pumps until `done`, for 20 s at most.
    const auto renderUntil = [&] (const std::function<bool()>& done)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;

        while (!done() && juce::Time::getMillisecondCounter() < deadline)
        {
            renderBlock();
            testing_support::runMessageLoop (1);
        }

        return done();
    };

    // Every loss the tracks still tell as going on is on the card as they told it last.
    const auto showsEveryLiveLoss = [&]
    {
        auto live = first.liveParagraphs();
        live.addArray (second.liveParagraphs());
        return live.size() == 2 && std::all_of (live.begin(), live.end(), [&] (const juce::String& paragraph)
                                                { return notice.getText().contains (paragraph); });
    };

    {
        testing_support::ScopedUnwritableTemporaryFolder unwritable;

        // Track 1's pass fails and the tape records on: OK puts the notice away.
        startRecording ({1});
        ASSERT_TRUE (renderUntil ([&]
                                  { return notice.isVisible() && !first.ongoing.empty(); }));
        recordingFailureClickOk (*editor, notice);
        ASSERT_FALSE (notice.isVisible());

        // Its loss grows; the notice stays away.
        const auto toldBefore = first.ongoing.size();
        ASSERT_TRUE (renderUntil ([&]
                                  { return first.ongoing.size() >= toldBefore + 2; }));
        testing_support::runMessageLoop (5);
        EXPECT_FALSE (notice.isVisible());
        ASSERT_TRUE (transport.isRecording());

        // Track 2 punches in on the running tape, and its pass fails too: the
        // notice comes back for it with track 1's loss, still going on.
        setParameter ("rec_enabled_2", 1.0f);
        ASSERT_TRUE (renderUntil ([&]
                                  { return notice.isVisible() && !second.ongoing.empty(); }));
    }

    EXPECT_TRUE (testing_support::pumpUntil (showsEveryLiveLoss, testing_support::workBoundMilliseconds))
        << notice.getText() << "\n--- going on:\n"
        << first.liveParagraphs().joinIntoString ("\n") << "\n"
        << second.liveParagraphs().joinIntoString ("\n");
    EXPECT_TRUE (notice.getText().startsWith ("Track 1 is not recording: ")) << notice.getText();

    transport.setStopHeld (true);
    renderBlock (false);
    transport.setStopHeld (false);
    editor->removeFromDesktop();
    editor.reset();
}

TEST_F (RecordingFailureNoticeTest, RecordingsBroughtBackAreToldOnceByTheNextEditorThatOpens)
{
    testing_support::takeAllUntold(); // none from elsewhere in the process
    const auto day = getRecordingsFolder().getChildFile ("2026-12-16");
    const std::vector<RecoveredRecordings::Recording> recovered{
        {day.getChildFile ("Take 5.wav"), juce::Time (2026, 11, 16, 14, 2), 20.5, {}},
        {day.getChildFile ("Take 6.wav"), juce::Time (2026, 11, 16, 14, 9), 3.25, {}}};

    for (const auto& recording : recovered)
        RecoveredRecordings::add (recording);

    // The card of the editor that opens next tells each of them.
    auto editor = openEditor();
    auto* area = findNoticeEditorChild<MainArea> (*editor);
    ASSERT_NE (area, nullptr);
    auto& notice = area->getRecordingFailureNotice();
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return notice.isVisible() && !RecoveredRecordings::hasUntold(); },
                                             testing_support::workBoundMilliseconds));
    EXPECT_EQ (notice.getTitle(), "Recordings brought back");

    for (const auto& told : {"\"" + recovered[0].file.getFullPathName() + "\"", juce::String ("20.50 s from 16 Dec 2026 14:02"),
                             "\"" + recovered[1].file.getFullPathName() + "\"", juce::String ("3.25 s from 16 Dec 2026 14:09")})
        EXPECT_TRUE (notice.getText().contains (told)) << notice.getText();

    for (const auto* name : {"Take 5.wav\".", "Take 6.wav\"."})
        EXPECT_TRUE (notice.getShownLines().joinIntoString ("\n").contains (name)) << notice.getShownLines().joinIntoString ("|");

    EXPECT_FALSE (RecoveredRecordings::hasUntold());
    EXPECT_FALSE (processor.getUndoManager().canUndo()); // only words: no take placed, no step
    editor->removeFromDesktop();
    editor.reset();

    // They were told: the next editor shows nothing.
    auto second = openEditor();
    auto& again = findNoticeEditorChild<MainArea> (*second)->getRecordingFailureNotice();
    testing_support::runMessageLoop (50);
    EXPECT_FALSE (again.isVisible()) << again.getText();
    EXPECT_TRUE (again.getText().isEmpty());
    second->removeFromDesktop();
}

TEST_F (RecordingFailureNoticeTest, RecordingsOfEveryKindAStartTellsShareOneCardThatNamesThemAndReachesEachWithoutTheScrollBar)
{
    testing_support::takeAllUntold(); // none from elsewhere in the process

    // This machine booted on the 16th at 9:00: the recording of the 15th was
    // left by a session that ended, the one of the 16th by a host that may
    // still be running (a take it kept where it lay and moved on from).
    OpenFileScan::ScopedBootTimeForTests boot (juce::Time (2026, 11, 16, 9, 0));
    const auto day = getRecordingsFolder().getChildFile ("2026-12-16");
    const std::vector<RecoveredRecordings::Recording> recovered{
        {day.getChildFile ("Take 5.wav"), juce::Time (2026, 11, 15, 22, 10), 20.5, {}},
        {day.getChildFile ("Take 6.wav"), juce::Time (2026, 11, 16, 14, 2), 3.25, {}}};
    std::vector<RecoveredRecordings::Waiting> waiting;

    // In this test's own folder: a place no other run of it told before.
    const auto share = getRecordingsFolder().getSiblingFile ("share tmp");

    for (int i = 1; i <= 3; ++i)
        waiting.push_back ({share.getChildFile ("Dravolune recording 5a4db0c" + juce::String (i) + ".wav"), juce::Time (2026, 11, 16, 15, i), 7.0 + i, i == 3 ? RecoveredRecordings::Waiting::Where::localDisk : RecoveredRecordings::Waiting::Where::share, {}});

    for (const auto& recording : recovered)
        RecoveredRecordings::add (recording);

    for (const auto& recording : waiting)
        RecoveredRecordings::keepWaiting (recording);

    // The editor on the screen tells all five on one card, titled for both kinds.
    auto editor = openEditor();
    auto* area = findNoticeEditorChild<MainArea> (*editor);
    ASSERT_NE (area, nullptr);
    auto& notice = area->getRecordingFailureNotice();
    const auto toldAll = [&]
    {
        for (const auto& r : recovered)
            if (!notice.getText().contains ("\"" + r.file.getFullPathName() + "\""))
                return false;

        for (const auto& w : waiting)
            if (!notice.getText().contains ("\"" + w.file.getFullPathName() + "\""))
                return false;

        return notice.isVisible();
    };
    ASSERT_TRUE (testing_support::pumpUntil (toldAll, testing_support::workBoundMilliseconds)) << notice.getText();
    EXPECT_EQ (notice.getTitle(), "Recordings brought back and waiting");

    // Whose each recording brought back was, by the boot.
    EXPECT_TRUE (notice.getText().contains ("from 15 Dec 2026 22:10 that an earlier session left behind: ")) << notice.getText();
    EXPECT_TRUE (notice.getText().contains ("from 16 Dec 2026 14:02 that no session was using any more (the one that recorded it may still be open): ")) << notice.getText();
    EXPECT_EQ (notice.getText().indexOf ("earlier session"), notice.getText().lastIndexOf ("earlier session")) << notice.getText();

    // Five do not fit: the card's last row says how many more there are,
    // and clicks on it through the window bring them into view until none
    // is left below.
    auto& more = notice.getMoreButton();
    ASSERT_TRUE (more.isShowing());
    auto below = notice.getParagraphsBelow();
    ASSERT_GT (below, 0);
    EXPECT_EQ (more.getButtonText(), juce::String (below) + " more below");

    for (int press = 0; press < 5 && below > 0; ++press)
    {
        recordingFailureClick (*editor, editor->getLocalArea (&more, more.getLocalBounds()).getCentre());
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return notice.getParagraphsBelow() < below; },
                                                 testing_support::workBoundMilliseconds))
            << press;
        below = notice.getParagraphsBelow();
    }

    EXPECT_EQ (below, 0);
    EXPECT_EQ (more.getButtonText(), "Back to the top");
    EXPECT_TRUE (notice.getShownLines().joinIntoString ("\n").contains ("Dravolune recording 5a4db0c3.wav\"."));
    EXPECT_FALSE (processor.getUndoManager().canUndo()); // only words: no step
    editor->removeFromDesktop();
}
