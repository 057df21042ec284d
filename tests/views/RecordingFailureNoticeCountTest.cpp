// The count on the last row of a card whose text scrolls ("2 more below")
// is the number of paragraphs whose last line ends below what the card
// shows, at every position the text can be scrolled to: on a card with
// every kind of news, its paragraphs of different lengths, the empty line
// between two paragraphs is no part of either.

#include "core/RecordingFailureReport.h"
#include "views/PackPageLayout.h"
#include "views/RecordingFailureNotice.h"
#include "widgets/EditorDefaultLookAndFeel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    /** Each paragraph's extent in the text's whole pixels, from the lines
        the card shows, each as tall as its font (an empty line parts two
        paragraphs). */
    std::vector<juce::Range<int>> noticeCountParagraphs (const juce::StringArray& lines, float textSize)
    {
        std::vector<juce::Range<int>> paragraphs;
        const auto lineHeight = (double) packPageFont (textSize).getHeight();

        for (int i = 0; i < lines.size(); ++i)
        {
            if (lines[i].isEmpty())
                continue;

            const juce::Range<int> line ((int) std::floor (i * lineHeight), (int) std::ceil ((i + 1) * lineHeight));

            if (i > 0 && lines[i - 1].isNotEmpty())
                paragraphs.back() = paragraphs.back().getUnionWith (line);
            else
                paragraphs.push_back (line);
        }

        return paragraphs;
    }

    RecordingFailureNotice::Paragraph noticeCountWaiting (int number, bool hidden)
    {
        const auto day = juce::File ("/mnt/studio/Dravolune/Recordings/2026-12-16");
        const auto file = hidden ? day.getChildFile (".Take " + juce::String (number) + ".flac.part") : juce::File ("/tmp/Dravolune recording 5a4db0c" + juce::String (number) + ".wav");
        const RecoveredRecordings::Waiting waiting{file, juce::Time (2026, 11, 16, 21, number), 20.5 * number, hidden ? RecoveredRecordings::Waiting::Where::share : RecoveredRecordings::Waiting::Where::localDisk, hidden ? day.getChildFile ("Take " + juce::String (number) + ".flac") : juce::File()};
        return {RecordingFailureReport::describeWaiting (waiting), 0, false, 0, RecordingFailureReport::NewsKind::waiting};
    }

    RecordingFailureNotice::Paragraph noticeCountBroughtBack (int number)
    {
        const RecoveredRecordings::Recording recording{juce::File ("/home/musician/Music/Dravolune/Recordings/2026-12-16/Take " + juce::String (number) + ".wav"), juce::Time (2026, 11, 16, 20, number), 3.25, {}};
        return {RecordingFailureReport::describeRecovered (recording, std::nullopt), 0, false, 0, RecordingFailureReport::NewsKind::broughtBack};
    }
} // namespace

TEST (RecordingFailureNoticeCount, EveryScrollPositionOfACardWithEveryKindOfNewsCountsOnlyTheParagraphsThatEndBelowIt)
{
    EditorDefaultLookAndFeel::Scope fonts;
    juce::Component parent;
    RecordingFailureNotice notice;
    parent.setBounds (0, 0, 950, 650);
    parent.setVisible (true);
    parent.addChildComponent (notice);

    // Two areas: the card's lines and the view's foot fall differently.
    for (const auto height : {184, 211})
    {
        SCOPED_TRACE (height);
        notice.dismiss();
        notice.setArea ({478, 10, 464, height});

        // Paragraphs of every kind and of different lengths, one or two lines to many.
        notice.show ({noticeCountBroughtBack (1), noticeCountWaiting (2, true), noticeCountBroughtBack (3), noticeCountWaiting (4, false)});
        notice.show ("Track 2 could not record: the temporary recording file could not be created.");
        notice.show ({{"Track 3 is not recording: the recording could not be written to disk (No space left on device). Not recorded so far: 2 punches, 4.10 s of input.", 3, true, 2},
                      noticeCountWaiting (5, false)});
        ASSERT_EQ (notice.getTitle(), "Recordings failed, brought back and waiting");

        auto& viewport = notice.getTextViewport();
        const auto textHeight = viewport.getViewedComponent()->getHeight();
        const auto lines = notice.getShownLines();
        const auto paragraphs = noticeCountParagraphs (lines, notice.getTextSize());
        ASSERT_EQ (paragraphs.size(), 7u) << lines.joinIntoString ("|");
        ASSERT_TRUE (notice.getMoreButton().isVisible());
        ASSERT_GT (textHeight, viewport.getViewHeight());

        for (int y = 0; y <= textHeight - viewport.getViewHeight(); ++y)
        {
            viewport.setViewPosition (0, y);
            ASSERT_EQ (viewport.getViewPositionY(), y);
            const auto foot = y + viewport.getViewHeight();
            const auto below = (int) std::count_if (paragraphs.begin(), paragraphs.end(), [foot] (const juce::Range<int>& p)
                                                    { return p.getEnd() > foot; });

            EXPECT_EQ (notice.getParagraphsBelow(), below) << "scrolled to " << y << " of " << textHeight << ", the view " << viewport.getViewHeight() << " tall";
            EXPECT_EQ (notice.getMoreButton().getButtonText(), below > 0 ? juce::String (below) + " more below" : juce::String ("Back to the top")) << "scrolled to " << y;
        }
    }
}
