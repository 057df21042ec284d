#pragma once

#include "widgets/PopupLookAndFeel.h"

/** The look of the screen pages, their prompts and the tape editor: the
    program's palette with translucent black buttons, green popup menus and a
    plain scroll bar that looks the same hovered and pressed. Each user owns
    its own instance.

    Thread contract: message thread only, like every look-and-feel.
*/
class DisplayLookAndFeel : public PopupLookAndFeel
{
public:
    DisplayLookAndFeel();

    void drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollBar, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                        bool isMouseDown) override;
    int getDefaultScrollbarWidth() override { return 15; }
};

/** The click rule of the screen pages: they take clicks only above the deck's
    controls, so everything below y = 405 (in the page's own coordinates)
    stays usable while a page is shown. x is not looked at. */
struct OverlayHitTest
{
    static constexpr int limit = 405;
    static constexpr bool contains (int /*x*/, int y) noexcept { return y < limit; }
};
