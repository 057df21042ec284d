#pragma once

#include "DisplayLookAndFeel.h"
#include "core/RecordingFailureReport.h"
#include "widgets/NonFocusableTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/**
    The notice of takes that failed, and of recordings a startup recovery
    brought back or left waiting: a green card in the screen pages' look
    with a title, the text and an "OK" button that puts it away.

    Its title names every kind of news on it (RecordingFailureReport::title()
    of its paragraphs' kinds), at the largest of a few sizes at which it
    fits the card's title row.

    It is no modal window and covers only its card: the deck beside it, the
    transport keys above all, stays in use while it shows, so a take that
    fails never keeps the musician from stopping the tape. A text that comes
    while the notice shows is added below the one shown and scrolled into
    view, so nothing goes unread; the mouse wheel over the text scrolls it.
    A live paragraph (one that tells what is still going on, under a key
    such as its track's number) is kept current instead: a later paragraph
    of its key takes its place, where it is, and ends it unless live too.

    Put away with OK, the card comes back only for news: a paragraph that
    is not live (a take's outcome, a failure), a live one of a key it did
    not hold, or one that tells of more lost punches than the paragraph of
    its key that was put away. A live paragraph whose seconds only grew
    brings it not back, but is kept as told last: when the card comes back
    for news, it shows again every live paragraph it put away whose key has
    not ended, where it was, so that no loss still going on is off the card.

    The card keeps the top-left corner and the width of its area (setArea)
    and is as tall as its text needs, at most the area's height: the text
    takes the largest of a few sizes at which it fits whole, and scrolls at
    the smallest when even that does not. A card whose text scrolls says on
    its last row how many paragraphs end below what it shows ("2 more
    below"), and that row is a button that brings the next of them into
    view from its first line (and, once none is left below, "Back to the
    top"): every paragraph is reached without the scroll bar. Lines break
    between words; a quoted path (a kept file's) breaks also after its
    folder separators, a folder's name too long for a line is shortened
    with an ellipsis (U+2026) to fit one, and the file's own name stays
    whole on one line.

    Thread contract: message thread only.
*/
class RecordingFailureNotice : public juce::Component,
                               private juce::Button::Listener
{
public:
    RecordingFailureNotice();
    ~RecordingFailureNotice() override;

    /** A paragraph of the text; key 0 for one that is never replaced.
        lostPunches: for a live one, the punches it tells were lost. kind:
        what it tells of, for the card's title. */
    struct Paragraph
    {
        juce::String text;
        int key = 0;
        bool live = false;
        int lostPunches = 0;
        RecordingFailureReport::NewsKind kind = RecordingFailureReport::NewsKind::failed;
    };

    /** Shows the card with these paragraphs: one whose key has a live
        paragraph on the card replaces it in place; the others go below the
        text shown, unless they are no news since the card was put away. A
        card put away that comes back for news shows its live paragraphs
        again first. Its title names the kinds of every paragraph on it. */
    void show (const std::vector<Paragraph>& added);

    /** show() of one paragraph of a failure that is never replaced. */
    void show (const juce::String& text);

    /** Puts the card away (OK): hides it and forgets its text, remembering
        the live paragraphs it held until it comes back or their key ends. */
    void dismiss();

    /** Where the card may lie, in the parent's coordinates. */
    void setArea (juce::Rectangle<int> area);

    juce::String getTitle() const { return title; }
    juce::String getText() const { return text; }
    float getTextSize() const noexcept { return textSize; }

    /** The text as the card lays it out and draws it, line by line. */
    juce::StringArray getShownLines() const;
    juce::TextButton& getDismissButton() noexcept { return dismissButton; }
    juce::Viewport& getTextViewport() noexcept { return viewport; }

    /** The last row's button of a card whose text scrolls ("2 more below"),
        hidden when the text fits; and the paragraphs that end below the
        text shown. */
    juce::TextButton& getMoreButton() noexcept { return moreButton; }
    int getParagraphsBelow() const;
    float getTitleSize() const noexcept { return titleFontSize; }

    // The card's measures, in its own pixels.
    static constexpr int margin = 14;
    static constexpr int titleHeight = 22;
    static constexpr int gap = 8;
    static constexpr int buttonWidth = 64;
    static constexpr int scrollbarWidth = 12;
    static constexpr int moreHeight = 18;
    static constexpr int moreWidth = 120;
    static constexpr float titleSizes[] = {16.0f, 15.0f, 14.0f, 13.0f, 12.0f};
    static constexpr float textSizes[] = {13.0f, 12.0f, 11.0f};

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    /** The text laid out at one size, as wide as the card leaves it. */
    struct TextView : juce::Component
    {
        void paint (juce::Graphics& g) override { layout.draw (g, getLocalBounds().toFloat()); }
        juce::TextLayout layout;
        juce::String laidOut; // the text with the line ends the layout was made with
    };

    /** The viewport, telling the card when what it shows moves (the wheel,
        the scroll bar, a paragraph brought into view). */
    struct TextViewport : juce::Viewport
    {
        void visibleAreaChanged (const juce::Rectangle<int>&) override
        {
            if (onMove != nullptr)
                onMove();
        }

        std::function<void()> onMove;
    };

    void buttonClicked (juce::Button* button) override;
    void showNextBelow();
    void updateMoreButton();
    bool isNews (const Paragraph& paragraph) const;
    void rememberPutAway (const Paragraph& paragraph);
    void forgetPutAway (int key);
    static juce::StringArray wrap (const juce::String& shown, const juce::Font& font, float width);
    static juce::TextLayout layOut (const juce::String& shown, float size, int width);
    void fitToText();

    DisplayLookAndFeel look;
    juce::Rectangle<int> area;
    juce::String title, text;
    std::vector<Paragraph> paragraphs; // the text, paragraph by paragraph
    std::vector<Paragraph> putAway;    // the live paragraphs put away, one per key, until their key ends
    float textSize = textSizes[0];
    float titleFontSize = titleSizes[0];
    std::vector<juce::Range<int>> blocks; // each paragraph's extent in the laid-out text, top to bottom
    TextView textView;
    TextViewport viewport;
    NonFocusableTextButton dismissButton{"OK"};
    NonFocusableTextButton moreButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordingFailureNotice)
};
