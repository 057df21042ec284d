// The notice of failed takes on its own: its card grows with the text up to
// its area, a longer text scrolls (with the wheel over it too), a new text is
// added below the one shown and brought into view, put away it comes back
// only for news and then with every loss still going on, it never takes the
// clicks beside its card, and a kept file's path wraps at its folders, a
// folder too long for a line shortened with an ellipsis. Its title names
// every kind of news on it; a card that cannot fit its recordings counts
// those below on its last row, which brings each into view.

#include "views/RecordingFailureNotice.h"
#include "core/RecordingFailureReport.h"
#include "support/MessageLoop.h"
#include "views/PackPageLayout.h"
#include "widgets/EditorDefaultLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    const juce::Rectangle<int> noticeTestArea{478, 10, 464, 184};

    juce::String noticeTestLines (int count)
    {
        juce::StringArray lines;

        for (int i = 1; i <= count; ++i)
            lines.add ("Track " + juce::String (1 + (i - 1) % 4) + " stopped recording: the recording could not be written to disk (File too large). The take keeps what reached the disk: the track's clip is now 2.30 s long.");

        return lines.joinIntoString ("\n\n");
    }

    struct RecordingFailureNoticeView : ::testing::Test
    {
        EditorDefaultLookAndFeel::Scope fonts;
        juce::Component parent;
        RecordingFailureNotice notice;

        void SetUp() override
        {
            parent.setBounds (0, 0, 950, 650);
            parent.setVisible (true);
            parent.addChildComponent (notice);
            notice.setArea (noticeTestArea);
        }

        juce::Viewport& viewport() { return notice.getTextViewport(); }
        int textHeight() { return viewport().getViewedComponent()->getHeight(); }
    };
} // namespace

TEST_F (RecordingFailureNoticeView, TheCardGrowsWithItsTextAndScrollsOnlyWhatNoSizeHolds)
{
    struct Case
    {
        int lines;
        bool fillsTheArea, scrolls;
    };

    for (const auto& c : {Case{1, false, false}, Case{3, false, false}, Case{16, true, true}})
    {
        SCOPED_TRACE (c.lines);
        notice.dismiss();
        notice.show (noticeTestLines (c.lines));

        ASSERT_TRUE (notice.isVisible());
        EXPECT_EQ (notice.getTitle(), "Recording failed");
        EXPECT_EQ (notice.getText(), noticeTestLines (c.lines));
        EXPECT_EQ (notice.getPosition(), noticeTestArea.getPosition());
        EXPECT_EQ (notice.getWidth(), noticeTestArea.getWidth());
        EXPECT_LE (notice.getBottom(), noticeTestArea.getBottom());
        // One that scrolls fills the area but for what is less than a line (it shows whole lines).
        EXPECT_EQ (notice.getHeight() > noticeTestArea.getHeight() - (int) std::ceil (1.5f * notice.getTextSize()), c.fillsTheArea) << notice.getHeight();
        EXPECT_EQ (textHeight() > viewport().getHeight(), c.scrolls);
        EXPECT_EQ (viewport().getVerticalScrollBar().isVisible(), c.scrolls);

        // A text that fits is shown at the largest size it fits at; one that scrolls at the smallest.
        if (c.scrolls)
        {
            EXPECT_EQ (notice.getTextSize(), RecordingFailureNotice::textSizes[2]);
        }
        else if (c.lines == 1)
        {
            EXPECT_EQ (notice.getTextSize(), RecordingFailureNotice::textSizes[0]);
        }
    }

    // The smallest card is shorter than the area: the deck shows below it.
    notice.dismiss();
    notice.show (noticeTestLines (1));
    EXPECT_LT (notice.getHeight(), noticeTestArea.getHeight());
}

TEST_F (RecordingFailureNoticeView, ANewTextGoesBelowTheShownOneAndOkPutsItAway)
{
    notice.show ("first");
    notice.show ("second");
    EXPECT_EQ (notice.getText(), "first\n\nsecond");
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    // Beside the card the parent takes the clicks; on it the card does.
    EXPECT_EQ (parent.getComponentAt (noticeTestArea.getX() - 1, noticeTestArea.getY() + 5), &parent);
    EXPECT_EQ (parent.getComponentAt (notice.getBounds().getBottomLeft().translated (5, 1)), &parent);
    EXPECT_TRUE (notice.isParentOf (parent.getComponentAt (notice.getBounds().getCentre())) || parent.getComponentAt (notice.getBounds().getCentre()) == &notice);

    notice.getDismissButton().triggerClick();
    EXPECT_TRUE (testing_support::pumpUntil ([&]
                                             { return !notice.isVisible(); }));
    EXPECT_TRUE (notice.getText().isEmpty());

    // After it was put away, a new text stands alone.
    notice.show ("third");
    EXPECT_EQ (notice.getText(), "third");
}

namespace
{
    /** A turn of the mouse wheel at a point of the notice, through its window
        as the system delivers it. */
    void noticeTestWheel (juce::Component& notice, juce::Point<int> point, float deltaY)
    {
        auto* peer = notice.getPeer();
        ASSERT_NE (peer, nullptr);
        juce::MouseWheelDetails wheel;
        wheel.deltaX = 0.0f;
        wheel.deltaY = deltaY;
        wheel.isReversed = false;
        wheel.isSmooth = false;
        wheel.isInertial = false;
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                peer->globalToLocal (notice.localPointToGlobal (point).toFloat()),
                                juce::Time::currentTimeMillis(), wheel);
    }
} // namespace

TEST_F (RecordingFailureNoticeView, TheWheelOverTheTextScrollsIt)
{
    parent.addToDesktop (0);
    notice.show (noticeTestLines (16));
    ASSERT_TRUE (viewport().getVerticalScrollBar().isVisible());
    ASSERT_EQ (viewport().getViewPositionY(), 0);

    // Over the middle of the text, down and back up again.
    const auto overText = viewport().getBounds().getCentre();
    noticeTestWheel (notice, overText, -0.5f);
    const auto scrolled = viewport().getViewPositionY();
    EXPECT_GT (scrolled, 0);

    noticeTestWheel (notice, overText, 0.5f);
    EXPECT_LT (viewport().getViewPositionY(), scrolled);
    parent.removeFromDesktop();
}

TEST_F (RecordingFailureNoticeView, AFailureAddedBelowTheFoldComesIntoView)
{
    notice.show (noticeTestLines (16));
    ASSERT_TRUE (viewport().getVerticalScrollBar().isVisible());
    ASSERT_EQ (viewport().getViewPositionY(), 0);

    // The added failure ends the text: the view shows all of it, and no longer the text's start.
    notice.show ("Track 3 could not record: the temporary recording file could not be created.");
    EXPECT_TRUE (notice.getText().endsWith ("\n\nTrack 3 could not record: the temporary recording file could not be created."));
    EXPECT_GT (viewport().getViewPositionY(), 0);
    EXPECT_EQ (viewport().getViewPositionY() + viewport().getViewHeight(), textHeight());

    // One that is taller than the view shows from its first line, below the blank line that parts it from the text before.
    const auto before = textHeight();
    notice.show (noticeTestLines (12));
    EXPECT_GE (viewport().getViewPositionY(), before);
    EXPECT_LE (viewport().getViewPositionY(), before + (int) (2.0f * notice.getTextSize()));
    EXPECT_LT (viewport().getViewPositionY() + viewport().getViewHeight(), textHeight());

    // Put away and shown anew, the text starts at its top.
    notice.dismiss();
    notice.show (noticeTestLines (16));
    EXPECT_EQ (viewport().getViewPositionY(), 0);
}

TEST_F (RecordingFailureNoticeView, ALiveParagraphIsKeptCurrentInPlaceUntilItsOutcomeTakesItsPlace)
{
    using Paragraph = RecordingFailureNotice::Paragraph;
    notice.show ("earlier");
    notice.show (std::vector<Paragraph>{{"track 2 losing: 1 punch", 2, true}});
    notice.show (std::vector<Paragraph>{{"track 3 losing: 1 punch", 3, true}});
    EXPECT_EQ (notice.getText(), "earlier\n\ntrack 2 losing: 1 punch\n\ntrack 3 losing: 1 punch");

    // Grown figures take the place of the paragraph they update, where it is.
    notice.show (std::vector<Paragraph>{{"track 2 losing: 2 punches", 2, true}, {"track 3 losing: 5 punches", 3, true}});
    EXPECT_EQ (notice.getText(), "earlier\n\ntrack 2 losing: 2 punches\n\ntrack 3 losing: 5 punches");

    // The outcome takes its place and ends it: the next of that key goes below.
    notice.show (std::vector<Paragraph>{{"track 2 take: 2 punches not recorded", 2, false}});
    notice.show (std::vector<Paragraph>{{"track 2 losing again", 2, true}, {"plain", 0, false}});
    EXPECT_EQ (notice.getText(), "earlier\n\ntrack 2 take: 2 punches not recorded\n\ntrack 3 losing: 5 punches\n\ntrack 2 losing again\n\nplain");

    // Once put away, a live paragraph that lost another punch brings the
    // card back, with the other loss still going on where it was.
    notice.dismiss();
    notice.show (std::vector<Paragraph>{{"track 3 losing: 6 punches", 3, true, 6}});
    EXPECT_EQ (notice.getText(), "track 3 losing: 6 punches\n\ntrack 2 losing again");
    EXPECT_TRUE (notice.isVisible());
}

TEST_F (RecordingFailureNoticeView, PutAwayDuringALossItComesBackOnlyForNews)
{
    using Paragraph = RecordingFailureNotice::Paragraph;
    using Paragraphs = std::vector<Paragraph>;

    // Tracks 2 and 3 are losing input when OK puts the card away.
    const auto putAway = [] (RecordingFailureNotice& n)
    {
        n.show (Paragraphs{{"2: 1 punch, 0.40 s", 2, true, 1}, {"3: 2 punches, 0.90 s", 3, true, 2}});
        ASSERT_TRUE (n.isVisible());
        n.getDismissButton().triggerClick();
        ASSERT_TRUE (testing_support::pumpUntil ([&n]
                                                 { return !n.isVisible(); }));
    };

    const struct
    {
        const char* what;
        Paragraphs added;
        const char* shown; // nullptr: the card stays away
    } cases[] = {
        {"seconds grew", {{"2: 1 punch, 1.20 s", 2, true, 1}, {"3: 2 punches, 1.70 s", 3, true, 2}}, nullptr},
        {"a newly lost punch", {{"2: 1 punch, 1.20 s", 2, true, 1}, {"3: 3 punches, 1.75 s", 3, true, 3}}, "2: 1 punch, 1.20 s\n\n3: 3 punches, 1.75 s"},
        {"a new loss", {{"2: 1 punch, 1.20 s", 2, true, 1}, {"2 again: 1 punch, 0.05 s", 5, true, 1}}, "2: 1 punch, 1.20 s\n\n3: 2 punches, 0.90 s\n\n2 again: 1 punch, 0.05 s"},
        {"the loss's outcome", {{"2: the take lost 1 punch, 1.30 s", 2, false, 1}}, "2: the take lost 1 punch, 1.30 s\n\n3: 2 punches, 0.90 s"},
        {"a failed take", {{"4: the take failed", 0, false}}, "2: 1 punch, 0.40 s\n\n3: 2 punches, 0.90 s\n\n4: the take failed"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RecordingFailureNotice fresh;
        parent.addChildComponent (fresh);
        fresh.setArea (noticeTestArea);
        putAway (fresh);

        fresh.show (c.added);
        EXPECT_EQ (fresh.isVisible(), c.shown != nullptr);
        EXPECT_EQ (fresh.getText(), c.shown != nullptr ? juce::String (c.shown) : juce::String());
        parent.removeChildComponent (&fresh);
    }

    // Back for news, the card shows the losses it put away again, and keeps
    // them current where they are.
    putAway (notice);
    notice.show (Paragraphs{{"4: 1 punch, 0.10 s", 4, true, 1}});
    EXPECT_EQ (notice.getText(), "2: 1 punch, 0.40 s\n\n3: 2 punches, 0.90 s\n\n4: 1 punch, 0.10 s");
    notice.show (Paragraphs{{"2: 1 punch, 2.00 s", 2, true, 1}, {"4: 1 punch, 0.60 s", 4, true, 1}});
    EXPECT_EQ (notice.getText(), "2: 1 punch, 2.00 s\n\n3: 2 punches, 0.90 s\n\n4: 1 punch, 0.60 s");

    notice.show (Paragraphs{{"2: 2 punches, 2.10 s", 2, true, 2}});
    notice.show (Paragraphs{{"2: 2 punches, 2.50 s", 2, true, 2}, {"3: the take lost 2 punches", 3, false, 2}});
    EXPECT_EQ (notice.getText(), "2: 2 punches, 2.50 s\n\n3: the take lost 2 punches\n\n4: 1 punch, 0.60 s");

    // Put away again, it remembers what it held last, and the seconds told
    // while it was away: the losses come back as they stand.
    notice.dismiss();
    notice.show (Paragraphs{{"2: 2 punches, 3.00 s", 2, true, 2}, {"4: 1 punch, 0.90 s", 4, true, 1}});
    EXPECT_FALSE (notice.isVisible());
    notice.show (Paragraphs{{"4: 2 punches, 1.00 s", 4, true, 2}});
    EXPECT_EQ (notice.getText(), "2: 2 punches, 3.00 s\n\n4: 2 punches, 1.00 s");

    // A loss that ended while the card was away is not brought back live.
    notice.dismiss();
    notice.show (Paragraphs{{"2: the take lost 2 punches", 2, false, 2}});
    notice.dismiss();
    notice.show (Paragraphs{{"1: the take failed", 0, false}});
    EXPECT_EQ (notice.getText(), "4: 2 punches, 1.00 s\n\n1: the take failed");
}

TEST_F (RecordingFailureNoticeView, AKeptFilesPathWrapsAtItsFoldersAndKeepsTheFileNameWhole)
{
    const juce::String musicFolder ("/home/musician/Music/Dravolune/Recordings/2026-12-16/");
    const juce::String deepFolder ("/mnt/Shared Drive/Studio Sessions/Dravolune Backups/temporary/dravolune-5f3c2a91/Recordings/2026-12-16/");

    const struct
    {
        const char* what;
        juce::String text, name;
        int width;
    } cases[] = {
        {"not placed, the editor's card", "Track 1's take was not placed: the host loaded another state while it recorded; it is kept as \"" + musicFolder + "Take 1.wav\".", "Take 1.wav", noticeTestArea.getWidth()},
        {"played from the file", "Track 2's take could not be saved: the take file could not be written to disk (No space left on device). The track plays the take as it was recorded (12.40 s), from \"" + musicFolder + "Take 12.wav\". Saving a cassette keeps it with the patch.", "Take 12.wav", noticeTestArea.getWidth()},
        {"a path longer than a line", "Track 3's take was not placed: the host loaded another state while it recorded; it is kept as \"" + deepFolder + "Take 3.wav\", in the temporary folder, which the system may empty.", "Take 3.wav", noticeTestArea.getWidth()},
        {"a narrow card", "Track 4's take was not placed: the host loaded another state while it recorded; it is kept as \"" + musicFolder + "Take 4.wav\".", "Take 4.wav", 240},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        notice.dismiss();
        notice.setArea (noticeTestArea.withWidth (c.width));
        notice.show (c.text);

        const auto lines = notice.getShownLines();
        const auto font = packPageFont (notice.getTextSize());
        const auto room = (float) viewport().getViewedComponent()->getWidth();
        ASSERT_GT (lines.size(), 1);

        // The file's name on one line, none cut at the card's edge, and nothing left out.
        EXPECT_TRUE (std::any_of (lines.begin(), lines.end(), [&] (const juce::String& line)
                                  { return line.contains (c.name + "\""); }))
            << lines.joinIntoString ("|");

        for (const auto& line : lines)
            EXPECT_LE (font.getStringWidthFloat (line), room) << line;

        EXPECT_EQ (lines.joinIntoString ("").removeCharacters (" "), c.text.removeCharacters (" "));

        // A line that ends inside the path ends after a folder separator.
        const auto pathStart = c.text.indexOfChar ('"');
        const auto pathEnd = c.text.lastIndexOfChar ('"');
        auto position = 0;

        for (const auto& line : lines)
        {
            position = c.text.indexOf (position, line) + line.length();

            if (position > pathStart && position < pathEnd)
            {
                EXPECT_TRUE (line.endsWithChar ('/')) << line;
            }
        }
    }

    // Whatever the card's width, the opening quote and the root stay with
    // the first folder: no line ends on a lone "/.
    const juce::String broughtBack ("Brought back a recording of 183.27 s from 15 Dec 2026 21:47 that an earlier session left behind: \"" + musicFolder + "Take 14.wav\".");

    for (int width = 300; width <= noticeTestArea.getWidth(); width += 2)
    {
        notice.dismiss();
        notice.setArea (noticeTestArea.withWidth (width));
        notice.show (broughtBack);

        for (const auto& line : notice.getShownLines())
            EXPECT_FALSE (line.endsWith ("\"/")) << width << ": " << notice.getShownLines().joinIntoString ("|");
    }
}

TEST_F (RecordingFailureNoticeView, AFolderNameTooLongForALineIsShortenedWithAnEllipsis)
{
    // One folder of 110 characters without a separator: no line can hold it.
    const auto longName = juce::String ("dravolune-session-") + juce::String::repeatedString ("0123456789", 9) + "ab";
    ASSERT_EQ (longName.length(), 110);
    const auto text = "Track 1's take was not placed: the host loaded another state while it recorded; it is kept as \"/home/musician/" + longName + "/Recordings/Take 1.wav\".";
    notice.show (text);

    const auto lines = notice.getShownLines();
    const auto font = packPageFont (notice.getTextSize());
    const auto room = (float) viewport().getViewedComponent()->getWidth();
    const auto ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

    for (const auto& line : lines)
        EXPECT_LE (font.getStringWidthFloat (line), room) << line;

    // Its line: the start of the name, the ellipsis and its separator; the
    // folders around it and the file's own name whole.
    const auto shortened = std::find_if (lines.begin(), lines.end(), [&] (const juce::String& line)
                                         { return line.contains (ellipsis); });
    ASSERT_NE (shortened, lines.end()) << lines.joinIntoString ("|");
    EXPECT_TRUE (shortened->startsWith ("dravolune-session-0123")) << *shortened;
    EXPECT_TRUE (shortened->endsWith (ellipsis + "/")) << *shortened;
    EXPECT_TRUE (longName.startsWith (shortened->dropLastCharacters (2))) << *shortened;
    EXPECT_TRUE (lines.joinIntoString ("").contains ("/home/musician/")) << lines.joinIntoString ("|");
    EXPECT_TRUE (std::any_of (lines.begin(), lines.end(), [] (const juce::String& line)
                              { return line.contains ("Recordings/Take 1.wav\"."); }))
        << lines.joinIntoString ("|");

    // The text itself keeps the whole path.
    EXPECT_TRUE (notice.getText().contains (longName));
}

namespace
{
    using NoticeKind = RecordingFailureReport::NewsKind;

    /** A recording's paragraph as a start tells it: brought back, or waiting
        on a share (the longest the card holds). */
    RecordingFailureNotice::Paragraph noticeTestRecording (int number, NoticeKind kind)
    {
        const auto when = juce::Time (2026, 11, 16, 21, number);

        if (kind == NoticeKind::broughtBack)
            return {RecordingFailureReport::describeRecovered ({juce::File ("/home/musician/Music/Dravolune/Recordings/2026-12-16/Take " + juce::String (number) + ".wav"), when, 20.5, {}}, std::nullopt),
                    0, false, 0, kind};

        return {RecordingFailureReport::describeWaiting ({juce::File ("/mnt/studio/tmp/Dravolune recording 5a4db0c" + juce::String (number) + ".wav"), when, 20.5, RecoveredRecordings::Waiting::Where::share, {}}),
                0, false, 0, kind};
    }

    /** Each paragraph's extent in the text's pixels, from the lines the card shows (one height each). */
    std::vector<juce::Range<float>> noticeTestParagraphs (RecordingFailureNotice& notice)
    {
        const auto lines = notice.getShownLines();
        const auto lineHeight = (float) notice.getTextViewport().getViewedComponent()->getHeight() / (float) lines.size();
        std::vector<juce::Range<float>> paragraphs;

        for (int i = 0; i < lines.size(); ++i)
        {
            if (lines[i].isEmpty())
                continue;

            const juce::Range<float> line ((float) i * lineHeight, (float) (i + 1) * lineHeight);

            if (i > 0 && lines[i - 1].isNotEmpty())
                paragraphs.back() = paragraphs.back().getUnionWith (line);
            else
                paragraphs.push_back (line);
        }

        return paragraphs;
    }
} // namespace

TEST_F (RecordingFailureNoticeView, ItsTitleNamesEveryKindOfNewsOnItAndFitsItsRow)
{
    const auto titleRoom = (float) (noticeTestArea.getWidth() - 2 * RecordingFailureNotice::margin - RecordingFailureNotice::buttonWidth - RecordingFailureNotice::gap);
    const auto titleFits = [&]
    { return packPageFont (notice.getTitleSize(), true).getStringWidthFloat (notice.getTitle()) <= titleRoom; };

    // A start that brings one recording back and finds two waiting.
    notice.show ({noticeTestRecording (1, NoticeKind::broughtBack)});
    EXPECT_EQ (notice.getTitle(), "Recordings brought back");
    notice.show ({noticeTestRecording (2, NoticeKind::waiting), noticeTestRecording (3, NoticeKind::waiting)});
    EXPECT_EQ (notice.getTitle(), "Recordings brought back and waiting");
    EXPECT_TRUE (titleFits()) << notice.getTitleSize();

    // A take that fails meanwhile joins them, and so does its kind.
    notice.show ("Track 2 could not record: the temporary recording file could not be created.");
    EXPECT_EQ (notice.getTitle(), "Recordings failed, brought back and waiting");
    EXPECT_TRUE (titleFits()) << notice.getTitleSize();

    // Put away, the card's title is of what it holds now.
    notice.dismiss();
    notice.show ({noticeTestRecording (4, NoticeKind::waiting)});
    EXPECT_EQ (notice.getTitle(), "Recordings waiting");
    EXPECT_EQ (notice.getTitleSize(), RecordingFailureNotice::titleSizes[0]);

    // A failure put away that comes back for news brings its kind back with it.
    notice.dismiss();
    notice.show (std::vector<RecordingFailureNotice::Paragraph>{{"2: 1 punch, 0.40 s", 2, true, 1}});
    notice.dismiss();
    notice.show ({noticeTestRecording (5, NoticeKind::broughtBack), {"2: 2 punches, 0.90 s", 2, true, 2}});
    EXPECT_EQ (notice.getTitle(), "Recordings failed and brought back");
}

TEST_F (RecordingFailureNoticeView, ACardThatCannotFitItsRecordingsCountsThoseBelowAndItsLastRowBringsEachIntoView)
{
    const struct
    {
        int recordings;
        bool fits;
    } cases[] = {{1, true}, {2, true}, {4, false}, {7, false}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.recordings);
        notice.dismiss();
        std::vector<RecordingFailureNotice::Paragraph> recordings;

        for (int i = 1; i <= c.recordings; ++i)
            recordings.push_back (noticeTestRecording (i, i % 2 == 0 ? NoticeKind::waiting : NoticeKind::broughtBack));

        notice.show (recordings);
        auto& more = notice.getMoreButton();
        const auto paragraphs = noticeTestParagraphs (notice);
        ASSERT_EQ ((int) paragraphs.size(), c.recordings) << notice.getShownLines().joinIntoString ("|");

        // What the card shows, and which paragraphs end below it.
        const auto shown = [&]
        {
            const auto top = (float) viewport().getViewPositionY();
            return juce::Range<float> (top, top + (float) viewport().getViewHeight());
        };
        const auto endingBelow = [&]
        {
            return (int) std::count_if (paragraphs.begin(), paragraphs.end(), [&] (const juce::Range<float>& p)
                                        { return p.getEnd() > shown().getEnd() + 0.5f; });
        };

        EXPECT_EQ (more.isVisible(), !c.fits);
        EXPECT_EQ (textHeight() > viewport().getHeight(), !c.fits);

        if (c.fits)
        {
            EXPECT_EQ (notice.getParagraphsBelow(), 0);
            continue;
        }

        // The row sits on the card, below the text, and says how many more there are.
        EXPECT_TRUE (notice.getLocalBounds().contains (more.getBounds()));
        EXPECT_GE (more.getY(), viewport().getBottom());
        EXPECT_GT (endingBelow(), 0);
        EXPECT_EQ (notice.getParagraphsBelow(), endingBelow());
        EXPECT_EQ (more.getButtonText(), juce::String (endingBelow()) + " more below");

        // No line is cut at the foot of what the card shows.
        const auto lineHeight = (float) textHeight() / (float) notice.getShownLines().size();
        EXPECT_NEAR (std::fmod ((float) viewport().getViewHeight(), lineHeight), 0.0f, 1.0f) << viewport().getViewHeight() << " " << lineHeight;

        // Pressed again and again, the row shows each paragraph whole, in
        // turn, until none is left below; then it goes back to the top.
        std::vector<bool> seenWhole (paragraphs.size(), false);

        for (int press = 0; press <= c.recordings && endingBelow() > 0; ++press)
        {
            for (size_t p = 0; p < paragraphs.size(); ++p)
                seenWhole[p] = seenWhole[p] || (paragraphs[p].getStart() + 0.5f >= shown().getStart() && paragraphs[p].getEnd() <= shown().getEnd() + 0.5f);

            const auto before = endingBelow();
            more.triggerClick();
            ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                     { return endingBelow() < before; }))
                << press;
            EXPECT_EQ (notice.getParagraphsBelow(), endingBelow());
            EXPECT_EQ (more.getButtonText(), endingBelow() > 0 ? juce::String (endingBelow()) + " more below" : juce::String ("Back to the top"));
        }

        for (size_t p = 0; p < paragraphs.size(); ++p)
            seenWhole[p] = seenWhole[p] || (paragraphs[p].getStart() + 0.5f >= shown().getStart() && paragraphs[p].getEnd() <= shown().getEnd() + 0.5f);

        EXPECT_EQ (std::count (seenWhole.begin(), seenWhole.end(), true), c.recordings);
        EXPECT_EQ (more.getButtonText(), "Back to the top");

        more.triggerClick();
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return viewport().getViewPositionY() == 0; }));
        EXPECT_EQ (more.getButtonText(), juce::String (endingBelow()) + " more below");
    }

    // Scrolled by other means (the wheel, the scroll bar), the count follows.
    viewport().setViewPosition (0, textHeight());
    EXPECT_EQ (notice.getParagraphsBelow(), 0);
    EXPECT_EQ (notice.getMoreButton().getButtonText(), "Back to the top");

    // A text that fits again hides the row.
    notice.dismiss();
    notice.show ({noticeTestRecording (1, NoticeKind::broughtBack)});
    EXPECT_FALSE (notice.getMoreButton().isVisible());
}
