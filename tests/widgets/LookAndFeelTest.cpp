/*
 * Checks three look-and-feel classes, popup, menu and delay, by reading their colour tables and by
 * rendering widgets into images and sampling single pixels. The font test installs
 * EditorDefaultLookAndFeel through nested Scope objects and checks that common face names resolve
 * to the embedded typefaces only while a scope is alive. The drawing tests either attach a
 * look-and-feel to a component and snapshot it, or call the draw method directly on an image. Each
 * component given a look-and-feel is detached with setLookAndFeel (nullptr) before that
 * look-and-feel is destroyed. The progress bar test swaps in its own millisecond clock so that the
 * stripe phase can be set exactly.
 */
#include "editor/EditorTestSupport.h"

#include "widgets/DelayLookAndFeel.h"
#include "widgets/EmbeddedTypefaces.h"
#include "widgets/MenuLookAndFeel.h"
#include "widgets/PopupLookAndFeel.h"

using namespace editor_testing;

namespace
{
    // Renders the whole component, children included, at scale 1, so image pixel coordinates are
    // the same as component coordinates.
    juce::Image snapshot (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }

    // One row of expected button pixels for a combination of toggle and enabled state. When centre
    // is empty, the test expects a fully transparent centre pixel instead of an exact colour.
    struct TextButtonCase
    {
        bool on, enabled;
        std::optional<juce::uint32> centre; // fill at the centre, none when transparent
        bool outline;                       // a black 1 px outline
    };
} // namespace

// Each row pairs a colour id with the ARGB value expected from each of the three classes. The rows
// where all three values agree pin down shared defaults. Only the text-button text row and the
// popup-menu rows differ between the classes.
TEST (LookAndFeels, PaletteColours)
{
    struct Case
    {
        int id;
        juce::uint32 popup, menu, delay;
    };
    const Case cases[] = {
        {juce::TooltipWindow::backgroundColourId, 0xffffffe0, 0xffffffe0, 0xffffffe0},
        {juce::TooltipWindow::textColourId, 0xff0d0d0d, 0xff0d0d0d, 0xff0d0d0d},
        {juce::BubbleComponent::outlineColourId, 0xff000000, 0xff000000, 0xff000000},
        {juce::TextEditor::backgroundColourId, 0x1a000000, 0x1a000000, 0x1a000000},
        {juce::TextEditor::highlightColourId, 0x80000000, 0x80000000, 0x80000000},
        {juce::ProgressBar::foregroundColourId, 0x66000000, 0x66000000, 0x66000000},
        {juce::ProgressBar::backgroundColourId, 0x33000000, 0x33000000, 0x33000000},
        {juce::Label::textColourId, 0xcc000000, 0xcc000000, 0xcc000000},
        {juce::TextButton::textColourOffId, 0xccffffff, 0xffcccccc, 0xccffffff},
        {juce::PopupMenu::backgroundColourId, 0xff358cab, 0xff222222, 0xffa1bb3d},
        {juce::PopupMenu::highlightedBackgroundColourId, 0xff2c6883, 0xff111111, 0xff7c902e},
        {juce::PopupMenu::textColourId, 0xff0c2028, 0xffb7b7b7, 0xff212709},
        {juce::PopupMenu::highlightedTextColourId, 0xff0c2028, 0xffdcdcdc, 0xff212709},
    };

    PopupLookAndFeel popup;
    MenuLookAndFeel menu;
    DelayLookAndFeel delay;

    // The hex id is streamed into each failure message so a mismatch names the colour id that
    // failed.
    for (const auto& c : cases)
    {
        EXPECT_EQ (popup.findColour (c.id).getARGB(), c.popup) << std::hex << c.id;
        EXPECT_EQ (menu.findColour (c.id).getARGB(), c.menu) << std::hex << c.id;
        EXPECT_EQ (delay.findColour (c.id).getARGB(), c.delay) << std::hex << c.id;
    }
}

TEST (LookAndFeels, FontsResolveToTheEmbeddedTypefaces)
{
    PopupLookAndFeel popup;
    juce::TextButton button;

    // The font height follows the button height: a 20 px button gives 12 and a 40 px button gives
    // 16.
    EXPECT_FLOAT_EQ (popup.getTextButtonFont (button, 20).getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (popup.getTextButtonFont (button, 40).getHeight(), 16.0f);
    // Outside any scope, the requested typeface name stays "Arial"; the mapping to embedded faces
    // is checked below, inside the scopes.
    EXPECT_EQ (popup.getTextButtonFont (button, 20).getTypefaceName(), "Arial");
    EXPECT_FLOAT_EQ (popup.getPopupMenuFont().getHeight(), 15.0f);

    {
        // A second scope must leave the shared default in place, so fonts still resolve while both
        // scopes are alive.
        EditorDefaultLookAndFeel::Scope first;
        EditorDefaultLookAndFeel::Scope second; // a second editor shares the same default

        // While the default is installed, "Arial", "Helvetica" and the default sans face all
        // resolve to the embedded Liberation Sans.
        EXPECT_EQ (juce::Font ("Arial", 12.0f, juce::Font::plain).getTypefacePtr()->getName(), "Liberation Sans");
        EXPECT_EQ (juce::Font ("Helvetica", 12.0f, juce::Font::plain).getTypefacePtr()->getName(), "Liberation Sans");
        EXPECT_EQ (juce::Font (12.0f).getTypefacePtr()->getName(), "Liberation Sans");
        EXPECT_EQ (juce::Font ("Arial", 24.0f, juce::Font::bold).getTypefacePtr()->getStyle(), "Bold");
        EXPECT_TRUE (juce::Font (EmbeddedTypefaces::displayFontName, 7.0f, juce::Font::plain)
                         .getTypefacePtr()
                         ->getName()
                         .startsWith ("DSEG14"));

        // The display face has the letters and the slash of "350ms" and "1/8T".
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        // "350ms 1/8T" has ten characters including the space, so ten glyphs are expected. None of
        // them may be glyph 0, the font's missing-glyph slot.
        EmbeddedTypefaces::makeDisplayFont (7.0f).getGlyphPositions ("350ms 1/8T", glyphs, offsets);
        EXPECT_EQ (glyphs.size(), 10);
        EXPECT_FALSE (glyphs.contains (0));
    }

    // Once both scopes have ended, the global default is no longer an EditorDefaultLookAndFeel, so
    // the scopes restore the previous default.
    EXPECT_EQ (dynamic_cast<EditorDefaultLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

// On a 60 x 20 button, (30, 10) is the middle and (0, 10) is the leftmost column. The outline is
// checked only at that left edge.
TEST (LookAndFeels, PopupTextButtonFillsAndOutlines)
{
    PopupLookAndFeel popup;
    const TextButtonCase cases[] = {
        {true, true, 0xffffffff, true}, // toggled on: white with a black outline
        {false, true, std::nullopt, true},
        {false, false, std::nullopt, false}, // disabled: no outline
    };

    for (const auto& c : cases)
    {
        juce::TextButton button;
        button.setLookAndFeel (&popup);
        button.setBounds (0, 0, 60, 20);
        // dontSendNotification changes the toggle state without firing the button's change or
        // click callbacks.
        button.setToggleState (c.on, juce::dontSendNotification);
        button.setEnabled (c.enabled);

        const auto image = snapshot (button);
        const auto centre = image.getPixelAt (30, 10);
        const auto edge = image.getPixelAt (0, 10);

        if (c.centre)
            EXPECT_EQ (centre.getARGB(), *c.centre);
        else
            EXPECT_EQ (centre.getAlpha(), 0);

        // The outline runs half a pixel in: it covers the two outer pixels half each.
        if (c.outline)
        {
            // A dark pixel with some alpha means the outline covers part of it. A pixel with zero
            // alpha would mean the outline is absent.
            EXPECT_LT (edge.getBrightness(), 0.4f);
            EXPECT_GT (edge.getAlpha(), 0);
        }
        else
        {
            EXPECT_EQ (edge.getAlpha(), 0);
        }

        button.setLookAndFeel (nullptr);
    }
}

// A disabled button that is not toggled has a transparent fill and no outline, as the previous
// test shows. So the most opaque pixel in the snapshot must belong to the white text, which is
// drawn at 0.42 × 255 ≈ 107 alpha, within ±3.
TEST (LookAndFeels, DisabledButtonTextAt42PercentAlpha)
{
    PopupLookAndFeel popup;
    juce::TextButton button ("MMMMMMMM");
    button.setLookAndFeel (&popup);
    button.setBounds (0, 0, 120, 30);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    button.setEnabled (false);

    // The maximum is taken over every pixel, so anti-aliased glyph edges can only lower values and
    // do not affect the result.
    juce::uint8 maxAlpha = 0;
    const auto image = snapshot (button);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            maxAlpha = juce::jmax (maxAlpha, image.getPixelAt (x, y).getAlpha());

    EXPECT_NEAR (maxAlpha, 0.42 * 255, 3);
    button.setLookAndFeel (nullptr);
}

// drawButtonBackground is called directly on blank ARGB images, so no look-and-feel needs to be
// attached to the button. The two calls differ only in the hover flag.
TEST (LookAndFeels, MenuButtonOutlineAndHoverFill)
{
    MenuLookAndFeel menu;
    juce::TextButton button;
    button.setBounds (0, 0, 60, 20);

    juce::Image plain (juce::Image::ARGB, 60, 20, true), hover (juce::Image::ARGB, 60, 20, true);
    {
        juce::Graphics g (plain);
        menu.drawButtonBackground (g, button, {}, false, false);
    }
    {
        juce::Graphics g (hover);
        menu.drawButtonBackground (g, button, {}, true, false);
    }

    // Forcing alpha to 255 compares only the outline colour, which must be 0xcccccc whatever its
    // partial coverage. The next line checks that some coverage exists.
    EXPECT_EQ (plain.getPixelAt (0, 10).withAlpha ((juce::uint8) 255).getARGB(), 0xffccccccu);
    EXPECT_GT (plain.getPixelAt (0, 10).getAlpha(), 0);
    EXPECT_EQ (plain.getPixelAt (30, 10).getAlpha(), 0);
    // A hovered button fills its middle at about a quarter opacity, 0.25 × 255 ≈ 64, within ±2.
    EXPECT_NEAR (hover.getPixelAt (30, 10).getAlpha(), 0.25 * 255, 2);
}

TEST (LookAndFeels, ProgressBarFullAndStriped)
{
    PopupLookAndFeel popup;
    juce::uint32 now = 0;
    // The injected clock returns whatever the test stores in now, so each indeterminate frame is
    // drawn at a chosen time.
    popup.millisecondClock = [&now]
    { return now; };

    double progress = 1.0;
    juce::ProgressBar bar (progress);
    bar.setLookAndFeel (&popup);
    bar.setBounds (0, 0, 100, 10);

    juce::Image image (juce::Image::ARGB, 100, 10, true);
    {
        juce::Graphics g (image);
        // A progress of 1.0 must fill the full width, so the last column (99) is painted like the
        // first.
        popup.drawProgressBar (g, bar, 100, 10, 1.0, {});
    }
    // Foreground over background everywhere, the right end included.
    EXPECT_EQ (image.getPixelAt (99, 5).getARGB(), image.getPixelAt (0, 5).getARGB());
    // The foreground at 0x66 alpha drawn over the background at 0x33 gives about 0.4 + 0.2 × 0.6 =
    // 0.52 alpha, about 133. That is above the background's 0x33, which proves the foreground is
    // present.
    EXPECT_GT (image.getPixelAt (99, 5).getAlpha(), 0x33);

    // Indeterminate: the pattern repeats after one stripe width of 20 px,
    // which takes 15 * 20 = 300 ms.
    auto render = [&] (juce::uint32 t)
    {
        now = t;
        juce::Image striped (juce::Image::ARGB, 100, 10, true);
        juce::Graphics g (striped);
        popup.drawProgressBar (g, bar, 100, 10, -1.0, {});
        return striped;
    };

    // Frames at 0 and 300 ms are one full period apart and must match. The frame at 150 ms is half
    // a period away and must differ somewhere along row 5.
    const auto a = render (0), b = render (150), c = render (300);
    EXPECT_EQ (a.getPixelAt (50, 5).getARGB(), c.getPixelAt (50, 5).getARGB());

    bool moved = false;
    for (int x = 0; x < 100; ++x)
        moved = moved || a.getPixelAt (x, 5) != b.getPixelAt (x, 5);
    EXPECT_TRUE (moved);

    bar.setLookAndFeel (nullptr);
}
