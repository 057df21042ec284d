#pragma once

#include <juce_graphics/juce_graphics.h>

/** The rectangles the three pack pages share, in page coordinates. */
struct PackPageLayout
{
    static inline const juce::Rectangle<int> header{50, 112, 620, 18};
    static inline const juce::Rectangle<int> list{50, 132, 620, 218};
    static inline const juce::Rectangle<int> side{700, 132, 150, 180};
    static inline const juce::Rectangle<int> note{700, 132, 190, 145};

    /** The pages end here: below it the deck's controls take the clicks. */
    static constexpr int pageBottom = 405;
};

/** Where the Name, Maker, Version and Size columns start inside a list row;
    a column's text is as wide as the distance to the next minus 8. */
struct PackListColumns
{
    static constexpr int name = 8;
    static constexpr int maker = 320;
    static constexpr int version = 460;
    static constexpr int size = 525;
};

/** The pack pages' texts: Arial (Helvetica where the system maps it). */
inline juce::Font packPageFont (float height, bool bold = false)
{
    return juce::Font ("Arial", height, bold ? juce::Font::bold : juce::Font::plain);
}

/** The column titles above a pack list, as the installed and download pages
    both show them. */
inline void drawPackListHeader (juce::Graphics& g)
{
    g.setColour (juce::Colours::black.withAlpha (0.75f));
    g.setFont (packPageFont (12.0f, true));
    const int y = PackPageLayout::header.getY(), h = PackPageLayout::header.getHeight();
    g.drawText ("Name", 60, y, 304, h, juce::Justification::centredLeft, true);
    g.drawText ("Maker", 372, y, 132, h, juce::Justification::centredLeft, true);
    g.drawText ("Version", 512, y, 57, h, juce::Justification::centredLeft, true);
    g.drawText ("Size", 577, y, 85, h, juce::Justification::centredRight, true);
}

/** The shared accent green. */
inline constexpr juce::uint32 packAccentGreen = 0xff64a45b;
