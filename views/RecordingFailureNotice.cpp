#include "RecordingFailureNotice.h"

#include "PackPageLayout.h"

#include <algorithm>
#include <cmath>
#include <utility>

RecordingFailureNotice::RecordingFailureNotice()
{
    setName ("RecordingFailureNotice");
    setLookAndFeel (&look);
    setInterceptsMouseClicks (true, true);

    // The viewport itself takes no mouse events: the text does, so that the
    // wheel over it reaches the viewport and scrolls it.
    textView.setInterceptsMouseClicks (true, false);
    viewport.setViewedComponent (&textView, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (scrollbarWidth);
    viewport.setWantsKeyboardFocus (false);
    addAndMakeVisible (viewport);

    dismissButton.addListener (this);
    addAndMakeVisible (dismissButton);

    // Shown only while the text scrolls; it tells what lies below as the
    // view moves, however it moved.
    moreButton.addListener (this);
    addChildComponent (moreButton);
    viewport.onMove = [this]
    { updateMoreButton(); };

    setVisible (false);
}

RecordingFailureNotice::~RecordingFailureNotice()
{
    viewport.onMove = nullptr;
    moreButton.removeListener (this);
    dismissButton.removeListener (this);
    setLookAndFeel (nullptr);
}

void RecordingFailureNotice::show (const juce::String& newText)
{
    show (std::vector<Paragraph>{{newText}});
}

void RecordingFailureNotice::show (const std::vector<Paragraph>& added)
{
    const auto shownAnew = !isVisible() || text.isEmpty();

    if (shownAnew)
    {
        paragraphs.clear();

        // Back for news, the card shows again every loss it put away that
        // still goes on, as last told, where it was; they are on it again.
        if (std::any_of (added.begin(), added.end(), [this] (const Paragraph& p)
                         { return isNews (p); }))
            paragraphs = std::exchange (putAway, {});
    }

    const auto shownBefore = shownAnew ? 0 : paragraphs.size();
    auto firstChanged = paragraphs.size();

    for (const auto& paragraph : added)
    {
        auto live = std::find_if (paragraphs.begin(), paragraphs.end(), [&paragraph] (const Paragraph& p)
                                  { return p.live && p.key != 0 && p.key == paragraph.key; });

        if (live != paragraphs.end())
        {
            *live = paragraph;
            firstChanged = juce::jmin (firstChanged, (size_t) std::distance (paragraphs.begin(), live));
        }
        else if (isNews (paragraph))
        {
            paragraphs.push_back (paragraph);

            // On the card again, or ended: no longer put away.
            forgetPutAway (paragraph.key);
        }
        else
        {
            // Put away and no news: kept as told last, for when the card comes back.
            rememberPutAway (paragraph);
        }
    }

    if (paragraphs.empty() || (paragraphs.size() == shownBefore && firstChanged == shownBefore))
        return; // nothing new, nothing changed

    // The title names every kind of news on the card, old and new.
    std::vector<RecordingFailureReport::NewsKind> kinds;
    juce::StringArray texts;

    for (const auto& paragraph : paragraphs)
    {
        kinds.push_back (paragraph.kind);
        texts.add (paragraph.text);
    }

    title = RecordingFailureReport::title (kinds);

    text = texts.joinIntoString ("\n\n");
    fitToText();

    // The first paragraph added or replaced comes into view from its first
    // line: it starts a line of its own, so it lies as high above the end as
    // the text from it on is tall alone. A text shown anew starts at its top.
    auto changedTop = 0;

    if (shownBefore > 0 && firstChanged < paragraphs.size())
    {
        texts.removeRange (0, (int) firstChanged);
        changedTop = textView.getHeight() - (int) std::ceil (layOut (texts.joinIntoString ("\n\n"), textSize, textView.getWidth()).getHeight());
    }

    viewport.setViewPosition (0, juce::jmax (0, changedTop));
    updateMoreButton();
    setVisible (true);
    toFront (false);
    repaint();
}

bool RecordingFailureNotice::isNews (const Paragraph& paragraph) const
{
    if (!paragraph.live || paragraph.key == 0)
        return true;

    const auto before = std::find_if (putAway.begin(), putAway.end(), [&paragraph] (const Paragraph& p)
                                      { return p.key == paragraph.key; });
    return before == putAway.end() || paragraph.lostPunches > before->lostPunches;
}

void RecordingFailureNotice::rememberPutAway (const Paragraph& paragraph)
{
    for (auto& p : putAway)
        if (p.key == paragraph.key)
            p.text = paragraph.text;
}

void RecordingFailureNotice::forgetPutAway (int key)
{
    putAway.erase (std::remove_if (putAway.begin(), putAway.end(), [key] (const Paragraph& p)
                                   { return p.key == key; }),
                   putAway.end());
}

void RecordingFailureNotice::dismiss()
{
    // Live paragraphs put away come back only for news (isNews()).
    for (const auto& paragraph : paragraphs)
    {
        if (!paragraph.live || paragraph.key == 0)
            continue;

        forgetPutAway (paragraph.key);
        putAway.push_back (paragraph);
    }

    setVisible (false);
    title.clear();
    text.clear();
    paragraphs.clear();
    textView.layout = {};
    textView.laidOut.clear();
    blocks.clear();
    moreButton.setVisible (false);
}

void RecordingFailureNotice::setArea (juce::Rectangle<int> newArea)
{
    area = newArea;
    fitToText();
}

namespace
{
    /** A piece of a line that is never broken, whether a space parts it from
        the one before, and whether it is a quoted path's folder (up to and
        with its separator). */
    struct NoticeWrapPiece
    {
        juce::String text;
        bool afterSpace = false;
        bool folder = false;
    };

    bool isNoticePathSeparator (juce::juce_wchar c)
    {
        return c == '/' || c == '\\';
    }

    /** The pieces of one line: its words, but a quoted path in pieces that
        end at its folder separators, and its file name (spaces and all, with
        what follows it up to the next space) in one. */
    std::vector<NoticeWrapPiece> noticeWrapPieces (const juce::String& line)
    {
        std::vector<NoticeWrapPiece> pieces;
        const auto length = line.length();
        bool afterSpace = false;

        const auto wordEnd = [&line, length] (int from)
        {
            while (from < length && line[from] != ' ')
                ++from;

            return from;
        };

        for (int i = 0; i < length;)
        {
            if (line[i] == ' ')
            {
                afterSpace = true;
                ++i;
                continue;
            }

            const auto close = line[i] == '"' ? line.indexOfChar (i + 1, '"') : -1;
            auto lastSeparator = -1;

            for (int k = i + 1; k < close; ++k)
                if (isNoticePathSeparator (line[k]))
                    lastSeparator = k;

            if (lastSeparator < 0)
            {
                const auto end = wordEnd (i);
                pieces.push_back ({line.substring (i, end), afterSpace});
                afterSpace = false;
                i = end;
                continue;
            }

            auto start = i;

            // The opening quote and the root's separator stay with the
            // first folder: a line never ends on a lone "/.
            for (int k = i + 1; k <= lastSeparator; ++k)
            {
                if (isNoticePathSeparator (line[k]) && k > i + 1)
                {
                    pieces.push_back ({line.substring (start, k + 1), start == i && afterSpace, true});
                    start = k + 1;
                }
            }

            const auto end = wordEnd (close + 1);
            pieces.push_back ({line.substring (start, end), false});
            afterSpace = false;
            i = end;
        }

        return pieces;
    }

    /** A folder piece wider than `width`, shortened to fit it: the start of
        its name, an ellipsis and its separator. */
    juce::String shortenNoticeFolder (const juce::String& folder, const juce::Font& font, float width)
    {
        const auto end = juce::String::charToString ((juce::juce_wchar) 0x2026) + folder.getLastCharacter();
        auto kept = folder.length() - 1;

        while (kept > 0 && font.getStringWidthFloat (folder.substring (0, kept) + end) > width)
            --kept;

        return folder.substring (0, kept) + end;
    }
} // namespace

juce::StringArray RecordingFailureNotice::wrap (const juce::String& shown, const juce::Font& font, float width)
{
    // Words wrap as they would anyway; a kept file's quoted path also wraps
    // after its folder separators, so that the file's own name, which tells
    // the take, is never cut at the card's edge nor parted from itself. A
    // folder's name too long for a line is shortened with an ellipsis.
    juce::StringArray lines;

    for (const auto& paragraphLine : juce::StringArray::fromLines (shown))
    {
        juce::String line;

        for (auto piece : noticeWrapPieces (paragraphLine))
        {
            if (piece.folder && font.getStringWidthFloat (piece.text) > width)
                piece.text = shortenNoticeFolder (piece.text, font, width);

            const auto joined = line + (piece.afterSpace ? " " : "") + piece.text;

            if (line.isEmpty() || font.getStringWidthFloat (joined) <= width)
            {
                line = line.isEmpty() ? piece.text : joined;
                continue;
            }

            lines.add (line);
            line = piece.text;
        }

        lines.add (line);
    }

    return lines;
}

juce::TextLayout RecordingFailureNotice::layOut (const juce::String& shown, float size, int width)
{
    const auto font = packPageFont (size);
    const auto lines = wrap (shown, font, (float) juce::jmax (1, width));

    juce::AttributedString string;
    string.setJustification (juce::Justification::topLeft);
    string.setWordWrap (juce::AttributedString::none);
    string.append (lines.joinIntoString ("\n"), font, juce::Colours::black);

    juce::TextLayout layout;
    layout.createLayout (string, (float) juce::jmax (1, width));
    return layout;
}

juce::StringArray RecordingFailureNotice::getShownLines() const
{
    juce::StringArray lines;

    for (int i = 0; i < textView.layout.getNumLines(); ++i)
    {
        const auto range = textView.layout.getLine (i).stringRange;
        lines.add (textView.laidOut.substring (range.getStart(), range.getEnd()).trimCharactersAtEnd ("\n"));
    }

    return lines;
}

void RecordingFailureNotice::fitToText()
{
    if (area.isEmpty())
        return;

    // The title at the largest size at which it fits its row beside OK.
    const auto titleRoom = (float) (area.getWidth() - 2 * margin - buttonWidth - gap);

    for (const auto size : titleSizes)
    {
        titleFontSize = size;

        if (packPageFont (size, true).getStringWidthFloat (title) <= titleRoom)
            break;
    }

    const int fixed = margin + titleHeight + gap + margin;
    auto room = juce::jmax (0, area.getHeight() - fixed);
    const int width = area.getWidth() - 2 * margin;

    // The largest size at which the whole text fits; else the smallest, scrolled.
    juce::TextLayout layout;
    int height = 0;

    for (const auto size : textSizes)
    {
        textSize = size;
        layout = layOut (text, size, width);
        height = (int) std::ceil (layout.getHeight());

        if (height <= room)
            break;
    }

    const auto scrolls = height > room;
    auto layoutWidth = width;

    if (scrolls)
    {
        // The last row tells what lies below the text shown.
        room = juce::jmax (0, room - moreHeight - gap / 2);
        layoutWidth = width - scrollbarWidth - 4;
        layout = layOut (text, textSize, layoutWidth);
        height = (int) std::ceil (layout.getHeight());

        // Whole lines: no line is cut at the view's foot.
        if (layout.getNumLines() > 0)
        {
            const auto lineHeight = layout.getLine (0).getLineBoundsY().getLength();
            room = juce::jmax (0, (int) (std::floor ((float) room / lineHeight) * lineHeight));
        }
    }

    textView.laidOut = wrap (text, packPageFont (textSize), (float) juce::jmax (1, layoutWidth)).joinIntoString ("\n");

    // Each paragraph's extent: its lines, from the first one's top to the
    // last one's bottom (paragraphs are parted by an empty line).
    std::vector<int> starts{0};

    for (auto at = textView.laidOut.indexOf ("\n\n"); at >= 0; at = textView.laidOut.indexOf (at + 2, "\n\n"))
        starts.push_back (at + 2);

    blocks.assign (starts.size(), {});

    for (int i = 0; i < layout.getNumLines(); ++i)
    {
        const auto& line = layout.getLine (i);

        // The empty line between two paragraphs belongs to neither: the
        // layout gives it a range of its own, its line end, which would
        // count it as the end of the paragraph above and leave that one
        // "below" while its last line shows.
        if (textView.laidOut.substring (line.stringRange.getStart(), line.stringRange.getEnd()).trimCharactersAtEnd ("\n").isEmpty())
            continue;

        const auto block = (size_t) std::distance (starts.begin(), std::upper_bound (starts.begin(), starts.end(), line.stringRange.getStart())) - 1;
        const auto y = line.getLineBoundsY();
        const juce::Range<int> extent ((int) std::floor (y.getStart()), (int) std::ceil (y.getEnd()));
        blocks[block] = blocks[block].isEmpty() ? extent : blocks[block].getUnionWith (extent);
    }

    blocks.erase (std::remove_if (blocks.begin(), blocks.end(), [] (const juce::Range<int>& b)
                                  { return b.isEmpty(); }),
                  blocks.end());

    textView.layout = std::move (layout);
    textView.setSize (layoutWidth, height);
    moreButton.setVisible (scrolls);
    setBounds (area.withHeight (fixed + juce::jmin (height, room) + (scrolls ? moreHeight + gap / 2 : 0)));
    resized();
    updateMoreButton();
}

int RecordingFailureNotice::getParagraphsBelow() const
{
    if (!moreButton.isVisible())
        return 0;

    const auto shownBottom = viewport.getViewPositionY() + viewport.getViewHeight();
    return (int) std::count_if (blocks.begin(), blocks.end(), [shownBottom] (const juce::Range<int>& b)
                                { return b.getEnd() > shownBottom; });
}

void RecordingFailureNotice::updateMoreButton()
{
    if (!moreButton.isVisible())
        return;

    const auto below = getParagraphsBelow();
    moreButton.setButtonText (below > 0 ? juce::String (below) + " more below" : juce::String ("Back to the top"));
}

void RecordingFailureNotice::showNextBelow()
{
    const auto top = viewport.getViewPositionY();
    const auto shownBottom = top + viewport.getViewHeight();
    const auto next = std::find_if (blocks.begin(), blocks.end(), [shownBottom] (const juce::Range<int>& b)
                                    { return b.getEnd() > shownBottom; });

    if (next == blocks.end())
    {
        viewport.setViewPosition (0, 0);
        return;
    }

    // The next paragraph from its first line; one that started above, and
    // is taller than what is shown, a view further, keeping its last line.
    const auto step = (int) std::ceil (textSize * 1.5f);
    const auto target = next->getStart() > top ? next->getStart() : shownBottom - step;
    viewport.setViewPosition (0, juce::jlimit (0, juce::jmax (0, textView.getHeight() - viewport.getViewHeight()), target));
}

void RecordingFailureNotice::paint (juce::Graphics& g)
{
    const auto card = getLocalBounds().toFloat();
    g.setColour (juce::Colour (packAccentGreen));
    g.fillRoundedRectangle (card, 4.0f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (card.reduced (0.5f), 4.0f, 1.0f);

    g.setFont (packPageFont (titleFontSize, true));
    g.drawText (title, margin, margin, getWidth() - 2 * margin - buttonWidth - gap, titleHeight,
                juce::Justification::centredLeft, true);
}

void RecordingFailureNotice::resized()
{
    const auto moreRow = moreButton.isVisible() ? moreHeight + gap / 2 : 0;
    dismissButton.setBounds (getWidth() - margin - buttonWidth, margin, buttonWidth, titleHeight);
    viewport.setBounds (margin, margin + titleHeight + gap, getWidth() - 2 * margin,
                        juce::jmax (0, getHeight() - (2 * margin + titleHeight + gap) - moreRow));
    moreButton.setBounds (getWidth() - margin - moreWidth, viewport.getBottom() + gap / 2, moreWidth, moreHeight);
}

void RecordingFailureNotice::buttonClicked (juce::Button* button)
{
    if (button == &dismissButton)
        dismiss();
    else if (button == &moreButton)
        showNextBelow();
}
