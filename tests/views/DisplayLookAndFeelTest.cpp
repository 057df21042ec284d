/*
 * Checks the display look-and-feel's fixed colours, button fills and scrollbar width. It also
 * checks that hovering or pressing leaves a scrollbar's drawn pixels unchanged. For each overlay
 * page and the modal page, it checks that the main area passes clicks to the page down to y = 404
 * and to some other component from y = 405 onward.
 */
#include "editor/EditorTestSupport.h"

#include "editor/MainArea.h"
#include "views/DisplayLookAndFeel.h"
#include "widgets/GUIAssets.h"

using namespace editor_testing;

TEST (DisplayLookAndFeel, Colours)
{
    DisplayLookAndFeel look;

    struct Case
    {
        int id;
        juce::uint32 colour;
    };
    const Case cases[] = {
        {juce::TextButton::textColourOnId, 0xcc000000},
        {juce::TextButton::textColourOffId, 0xcc000000},
        {juce::PopupMenu::backgroundColourId, 0xff69aa61},
        {juce::PopupMenu::highlightedBackgroundColourId, 0xff589051},
        {juce::PopupMenu::textColourId, 0xff193016},
        {juce::PopupMenu::headerTextColourId, 0xff193016},
        {juce::PopupMenu::highlightedTextColourId, 0xff193016},
    };

    for (const auto& c : cases)
        EXPECT_EQ (look.findColour (c.id).getARGB(), c.colour) << std::hex << c.id;

    // The button fills and outlines are optionals, so each one must be set before its colour can
    // be compared.
    const std::pair<std::optional<juce::Colour>*, juce::uint32> buttonColours[] = {
        {&look.buttonFillWhenOn, 0x80000000},
        {&look.buttonFillWhenDown, 0x40000000},
        {&look.buttonFill, 0x26000000},
        {&look.buttonOutline, 0xb2000000},
        {&look.buttonOutlineWhenDisabled, 0x26000000},
    };

    for (const auto& [colour, expected] : buttonColours)
    {
        ASSERT_TRUE (colour->has_value());
        EXPECT_EQ ((*colour)->getARGB(), expected);
    }

    EXPECT_EQ (look.getDefaultScrollbarWidth(), 15);
}

TEST (DisplayLookAndFeel, ScrollBarLooksTheSameHoveredAndPressed)
{
    DisplayLookAndFeel look;
    juce::ScrollBar bar (true);

    // Draws a vertical scrollbar into a clear 15×100 image, with the thumb starting at 20 and 30
    // long, so that pixels at known spots can be compared.
    auto draw = [&] (bool over, bool down)
    {
        juce::Image image (juce::Image::ARGB, 15, 100, true);
        juce::Graphics g (image);
        look.drawScrollbar (g, bar, 0, 0, 15, 100, true, 20, 30, over, down);
        return image;
    };

    const auto plain = draw (false, false);
    EXPECT_EQ (plain.getPixelAt (0, 50).getARGB(), 0xcc000000u); // outline
    EXPECT_EQ (plain.getPixelAt (7, 35).getARGB(), 0xcc000000u); // thumb
    EXPECT_EQ (plain.getPixelAt (7, 10).getAlpha(), 0);          // track above the thumb
    EXPECT_EQ (plain.getPixelAt (7, 21).getAlpha(), 0);          // the thumb is inset by 2

    // Compares every pixel of the hovered, pressed, and hovered-and-pressed drawings against the
    // plain drawing. ASSERT stops at the first differing pixel instead of reporting up to 1500
    // failures.
    for (const auto& [over, down] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}})
    {
        const auto other = draw (over, down);

        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 15; ++x)
                ASSERT_EQ (other.getPixelAt (x, y), plain.getPixelAt (x, y)) << over << down << " at " << x << "," << y;
    }
}

// The archive override lets the main area load its assets from the resource archive while the test
// runs.
TEST_F (EditorFixture, PagesTakeClicksOnlyAboveTheDeck)
{
    GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};
    MainArea area (processor, tree());
    area.setVisible (true);

    struct Case
    {
        int page;
        const char* name;
    };
    const Case cases[] = {
        {1, "TapeEditor"},
        {2, "DravoPackDisplay"},
        {3, "AssignOutputsComponent"},
        {8, "MissingSamplesComponent"},
    };

    for (const auto& c : cases)
    {
        // Clears both the overlay page and modal page 8 first, so only the current case's page is
        // shown. Page 8 is opened as a modal page, and the others as overlay pages.
        processor.setOverlayPage (0);
        processor.closeModalPage (8);

        if (c.page == 8)
            processor.showModalPage (c.page);
        else
            processor.setOverlayPage (c.page);

        area.uiStateChanged();
        auto* page = area.findChild (c.name);
        ASSERT_NE (page, nullptr) << c.name;
        ASSERT_TRUE (page->isVisible()) << c.name;

        // Samples the left edge, the middle and the right side at the last row of the page and the
        // first row below it.
        for (const int x : {5, 300, 900})
        {
            auto* at404 = area.getComponentAt (x, 404);
            auto* at405 = area.getComponentAt (x, 405);
            EXPECT_TRUE (at404 == page || page->isParentOf (at404)) << c.name << " x " << x;
            EXPECT_TRUE (at405 != nullptr && at405 != page && !page->isParentOf (at405)) << c.name << " x " << x;
        }
    }
}
