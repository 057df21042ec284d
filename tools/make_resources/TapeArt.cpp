// The fifteen built-in cassettes and the lid's glass.
//
// A cassette is the shell with its label, seen through the lid; its window is
// cut out (fully transparent) where the deck's reels turn beneath it, so the
// reels of the reel strip show through with the tape between them.

#include "tools/make_resources/ArtKit.h"

#include "editor/MainAreaLayout.h"

namespace art
{
    namespace
    {
        // Each cassette image is exactly as large as the main layout's artwork area, and all
        // coordinates below are pixels of that image, with 0,0 at its top left corner.
        constexpr int tapeW = MainAreaLayout::artworkWidth, tapeH = MainAreaLayout::artworkHeight;
        constexpr float reelFrame = 85.0f; // drawn size of a reel frame (ReelArt)

        // Hub centres in artwork coordinates, from where the reels and the artwork sit.
        const juce::Point<float> leftHub ((float) (MainAreaLayout::tapeReel.x - MainAreaLayout::artwork.x) + reelFrame * 0.5f,
                                          (float) (MainAreaLayout::tapeReel.y - MainAreaLayout::artwork.y) + reelFrame * 0.5f);
        // The right hub sits one reelSpacing to the right of the left hub at the same height, so
        // the window drawn between them stays level.
        const juce::Point<float> rightHub = leftHub.translated ((float) MainAreaLayout::reelSpacing, 0.0f);
        // This is half the window's height and also its corner radius. Because the two are equal,
        // windowPath's rounded rectangle gets semicircular ends, each centred on a hub.
        constexpr float windowRadius = 17.0f;

        // Selects the decoration drawPattern adds to a label, and each value has its own case
        // there.
        enum class Pattern
        {
            stripes,
            band,
            waves,
            checker,
            pinstripes,
            kraft,
            graph,
            rainbow,
            sunset
        };

        // Holds the look of one cassette. The five packed colours become juce::Colour where they
        // are drawn, pattern picks the label decoration, and title and type are the two strings
        // printed in the label's top row.
        struct Colourway
        {
            juce::uint32 shell, label, accent, accent2, ink;
            Pattern pattern;
            const char* title;
            const char* type;
        };

        // Index i becomes cassette number i + 1 in addTapeImages, so the order of these rows fixes
        // which Tape file each look is written to.
        const Colourway colourways[15] = {
            {0xff1c1c1e, 0xfff1e9d6, 0xffd8412c, 0xfff08a2c, 0xff1d1d1d, Pattern::stripes, "DRAVOLUNE", "FE 60"},
            {0xff6d7278, 0xfff7f7f4, 0xff2b6fd6, 0xff8ec5ff, 0xff14213d, Pattern::band, "DRAVOLUNE", "CR 90"},
            {0xffa3221c, 0xff141414, 0xffd9ad4a, 0xff8a6a24, 0xffe8cf86, Pattern::pinstripes, "STUDIO", "46"},
            {0xff1b2a4a, 0xffc9ced6, 0xff1fb7d4, 0xff0d5f8c, 0xff0f1b30, Pattern::band, "LUNE", "CR 60"},
            {0xffe9e8e4, 0xfffdfdfb, 0xffe8433a, 0xff3a7be8, 0xff222222, Pattern::rainbow, "DRAVO", "90"},
            {0xffe6be1e, 0xff161616, 0xffffd23a, 0xff6a5a12, 0xffffd23a, Pattern::stripes, "VOLT", "60"},
            {0xff5b6138, 0xffc7a878, 0xff2a2116, 0xff8a6d44, 0xff2a2116, Pattern::kraft, "FIELD", "C 46"},
            {0xff4b2a6e, 0xff231a2e, 0xffff7a3c, 0xffff3c8a, 0xfff7e6ff, Pattern::sunset, "DUSK", "90"},
            {0xff1f6f6a, 0xfff4f8f6, 0xff1f8f88, 0xff7fd3c8, 0xff103c39, Pattern::waves, "TIDE", "60"},
            {0xff5a3a22, 0xfff0dcb8, 0xffd9661e, 0xff8c3a16, 0xff3a2414, Pattern::stripes, "SEVENTY", "C 90"},
            {0xff6f8fae, 0xffb9c0c8, 0xff5a636e, 0xffe9edf2, 0xff1f252c, Pattern::band, "METAL", "IV 60"},
            {0xff8a8d91, 0xfff2f3ee, 0xff6fa0c8, 0xffbfd7ea, 0xff1d3550, Pattern::graph, "LAB", "46"},
            {0xffe38fb0, 0xff141414, 0xff8cff4a, 0xff3acf8a, 0xff8cff4a, Pattern::checker, "NEON", "60"},
            {0xffe8792a, 0xfffbfbf7, 0xff1b1b1b, 0xff5a5a5a, 0xff1b1b1b, Pattern::checker, "PULSE", "90"},
            {0xffb8963c, 0xff121212, 0xffd8b45a, 0xff7a6024, 0xffeed9a0, Pattern::pinstripes, "GOLD", "C 60"},
        };

        // Builds a stadium around both hubs. It starts windowRadius left of the left hub, is
        // reelSpacing + 34 wide and 34 high, so a spacing of 100 would give 134 by 34.
        // drawCassette calls it once to stroke the rim and once to cut the hole, so the rim hugs
        // the cut.
        juce::Path windowPath()
        {
            juce::Path window;
            window.addRoundedRectangle (leftHub.x - windowRadius, leftHub.y - windowRadius,
                                        rightHub.x - leftHub.x + 2.0f * windowRadius, 2.0f * windowRadius, windowRadius);
            return window;
        }

        // Paints c.pattern over a label already filled in its own colour, with offsets measured
        // down from the label's top. Most patterns put their bands between about 20 and 36 pixels
        // down. Graph, kraft and pinstripes also cover the whole label, and sunset fills from 20
        // down to the bottom.
        void drawPattern (juce::Graphics& g, juce::Rectangle<float> label, const Colourway& c)
        {
            const juce::Colour accent (c.accent), accent2 (c.accent2);
            // Saving the state lets restoreState drop the clip set below, so the text and window
            // drawn after this call are not confined to the label.
            g.saveState();
            // The clip is rounded to whole pixels and keeps the checker's last column and the ends
            // of the waves from spilling past the label's sides.
            g.reduceClipRegion (label.toNearestInt());

            switch (c.pattern)
            {
                case Pattern::stripes:
                    // Four 2.6-pixel bars start 22, 26, 30 and 34 pixels down and alternate
                    // between accent and accent2, leaving 1.4-pixel gaps of label colour between
                    // them.
                    for (int i = 0; i < 4; ++i)
                    {
                        g.setColour (i % 2 == 0 ? accent : accent2);
                        g.fillRect (label.getX(), label.getY() + 22.0f + 4.0f * (float) i, label.getWidth(), 2.6f);
                    }
                    break;
                case Pattern::band:
                    // The gradient runs across from accent at the label's left edge to accent2 at
                    // its right, and both bars below share it.
                    g.setGradientFill (juce::ColourGradient (accent, label.getX(), 0.0f, accent2, label.getRight(), 0.0f, false));
                    g.fillRect (label.getX(), label.getY() + 21.0f, label.getWidth(), 14.0f);
                    // This 5-pixel bar ends 4 pixels above the label's bottom, below the 14-pixel
                    // band that starts 21 down.
                    g.fillRect (label.getX(), label.getBottom() - 9.0f, label.getWidth(), 5.0f);
                    break;
                case Pattern::waves:
                    for (int row = 0; row < 3; ++row)
                    {
                        juce::Path wave;
                        const float y = label.getY() + 24.0f + 5.0f * (float) row;
                        wave.startNewSubPath (label.getX(), y);
                        // Sampled every 2 pixels with an amplitude of 2, the factor 0.18 gives a
                        // period of about 35 pixels. Adding row * 5 to x shifts each row's phase
                        // so the three lines, at 24, 29 and 34 down, do not move in step.
                        for (float x = label.getX(); x <= label.getRight(); x += 2.0f)
                            wave.lineTo (x, y + 2.0f * std::sin ((x + (float) row * 5.0f) * 0.18f));
                        g.setColour (row == 1 ? accent2 : accent);
                        g.strokePath (wave, juce::PathStrokeType (1.6f));
                    }
                    break;
                case Pattern::checker:
                    // Columns of 5-pixel squares continue while a column's left edge lies inside
                    // the label, so the last column can stick out until the clip trims it. A
                    // square is filled only where col + row is even: col 0 fills rows 0 and 2, col
                    // 1 fills row 1 only, and row 1 uses accent2.
                    for (int col = 0; (float) col * 5.0f < label.getWidth(); ++col)
                        for (int row = 0; row < 3; ++row)
                            if ((col + row) % 2 == 0)
                            {
                                g.setColour (row == 1 ? accent2 : accent);
                                g.fillRect (label.getX() + 5.0f * (float) col, label.getY() + 22.0f + 5.0f * (float) row, 5.0f, 5.0f);
                            }
                    break;
                case Pattern::pinstripes:
                    // Half-pixel vertical lines every 3 pixels, starting 2 pixels in, run the
                    // label's full height at 55% of accent2.
                    for (float x = label.getX() + 2.0f; x < label.getRight(); x += 3.0f)
                    {
                        g.setColour (accent2.withAlpha (0.55f));
                        g.fillRect (x, label.getY(), 0.5f, label.getHeight());
                    }
                    g.setColour (accent);
                    // Two thin accent rules at 22 and 35 pixels down frame the band where the
                    // other patterns put their colour.
                    g.fillRect (label.getX(), label.getY() + 22.0f, label.getWidth(), 1.2f);
                    g.fillRect (label.getX(), label.getY() + 35.0f, label.getWidth(), 1.2f);
                    break;
                case Pattern::kraft:
                    // Draws 600 short flecks at 35% of accent2. hashNoise channels 1 and 2, scaled
                    // by the label's width and height, place each fleck, and its length is 0.8
                    // pixels plus twice the channel 3 value.
                    for (int i = 0; i < 600; ++i)
                    {
                        const float x = label.getX() + hashNoise (i, 1, 5) * label.getWidth();
                        const float y = label.getY() + hashNoise (i, 2, 5) * label.getHeight();
                        g.setColour (accent2.withAlpha (0.35f));
                        g.fillRect (x, y, 0.8f + hashNoise (i, 3, 5) * 2.0f, 0.4f);
                    }
                    g.setColour (accent.withAlpha (0.8f));
                    // Draws an outlined 42 by 14 box in accent at 80%, 150 pixels in and 4 pixels
                    // down.
                    g.drawRoundedRectangle (label.getX() + 150.0f, label.getY() + 4.0f, 42.0f, 14.0f, 2.0f, 0.9f);
                    break;
                case Pattern::graph:
                    g.setColour (accent2);
                    // A 4-pixel grid of 0.35-pixel lines in accent2 covers the whole label, and a
                    // solid 8-pixel accent band 24 down is then laid over it.
                    for (float x = label.getX(); x < label.getRight(); x += 4.0f)
                        g.fillRect (x, label.getY(), 0.35f, label.getHeight());
                    for (float y = label.getY(); y < label.getBottom(); y += 4.0f)
                        g.fillRect (label.getX(), y, label.getWidth(), 0.35f);
                    g.setColour (accent);
                    g.fillRect (label.getX(), label.getY() + 24.0f, label.getWidth(), 8.0f);
                    break;
                case Pattern::rainbow:
                {
                    // These six colours are fixed, so every Colourway with this pattern shows the
                    // same stripes, and its accent and accent2 go unused here.
                    const juce::uint32 hues[] = {0xffe8433a, 0xfff08a2c, 0xfff3c93a, 0xff4cb84a, 0xff3a7be8, 0xff8a4ad8};
                    for (int i = 0; i < 6; ++i)
                    {
                        g.setColour (juce::Colour (hues[i]));
                        // The 2.4-pixel bars butt together, so the six cover 21 to 35.4 pixels
                        // down without a gap.
                        g.fillRect (label.getX(), label.getY() + 21.0f + 2.4f * (float) i, label.getWidth(), 2.4f);
                    }
                    break;
                }
                case Pattern::sunset:
                {
                    // The gradient spans the label from accent2 at its top to accent at its
                    // bottom. The fill below starts 20 pixels down, so the top part of the ramp is
                    // never seen.
                    juce::ColourGradient sky (accent2, 0.0f, label.getY(), accent, 0.0f, label.getBottom(), false);
                    g.setGradientFill (sky);
                    g.fillRect (label.getX(), label.getY() + 20.0f, label.getWidth(), label.getHeight() - 20.0f);
                    g.setColour (juce::Colour (c.label).withAlpha (0.85f));
                    // Five stripes in the label colour at 85% cross the lower sky. They start 18,
                    // 14.4, 10.8, 7.2 and 3.6 pixels above the bottom and thicken from 0.8 to 2.2
                    // pixels in steps of 0.35.
                    for (int i = 0; i < 5; ++i)
                        g.fillRect (label.getX(), label.getBottom() - 18.0f + 3.6f * (float) i, label.getWidth(), 0.8f + 0.35f * (float) i);
                    break;
                }
            }
            g.restoreState();
        }

        // Draws a 4.2-pixel head centred on the point in three layers: a black halo half a pixel
        // wider, a light-to-dark diagonal gradient, then a cross slot inset 0.9 pixels from each
        // edge.
        void drawScrew (juce::Graphics& g, juce::Point<float> at)
        {
            const auto head = juce::Rectangle<float> (4.2f, 4.2f).withCentre (at);
            g.setColour (juce::Colours::black.withAlpha (0.5f));
            g.fillEllipse (head.expanded (0.5f));
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe0e3e7), head.getX(), head.getY(),
                                                     juce::Colour (0xff6a6e74), head.getRight(), head.getBottom(), false));
            g.fillEllipse (head);
            g.setColour (juce::Colour (0xff2a2c30));
            g.drawLine (head.getX() + 0.9f, head.getCentreY(), head.getRight() - 0.9f, head.getCentreY(), 0.6f);
            g.drawLine (head.getCentreX(), head.getY() + 0.9f, head.getCentreX(), head.getBottom() - 0.9f, 0.6f);
        }

        // Paints one cassette in layers inside makeImage's drawing callback: shell and grain, head
        // opening, label and pattern, text, window rim and screws. It then cuts the window out of
        // the finished image. The number is printed on the label and also passed to hashNoise for
        // the grain.
        juce::Image drawCassette (const Colourway& c, int number)
        {
            auto image = makeImage (tapeW, tapeH, [&c, number] (juce::Graphics& g)
                                    {
                const juce::Colour shell (c.shell), label (c.label), ink (c.ink);
                // The body is inset half a pixel on every side so the rounded outline and its
                // bevel stay inside the image.
                const juce::Rectangle<float> body (0.5f, 0.5f, (float) tapeW - 1.0f, (float) tapeH - 1.0f);

                // Moulded shell with a faint grain.
                g.setGradientFill (juce::ColourGradient (shell.brighter (0.25f), 0.0f, 0.0f, shell.darker (0.3f), 0.0f, (float) tapeH, false));
                g.fillRoundedRectangle (body, 6.0f);
                // Adds 900 grain specks of 0.6 pixels at 5% opacity. A hashNoise channel 0 value
                // above 0.5 makes a speck white, otherwise black, and channels 1 and 2 spread the
                // specks over the whole image.
                for (int i = 0; i < 900; ++i)
                {
                    g.setColour ((hashNoise (i, 0, number) > 0.5f ? juce::Colours::white : juce::Colours::black).withAlpha (0.05f));
                    g.fillRect (hashNoise (i, 1, number) * (float) tapeW, hashNoise (i, 2, number) * (float) tapeH, 0.6f, 0.6f);
                }
                // The bevel goes on after the grain, so its edge shading lies over the specks.
                drawBevel (g, body, 6.0f, 1.2f);

                // Head opening trapezoid at the bottom.
                juce::Path heads;
                // The corners run from the bottom edge at x 42 up to y 112 at x 52, across to x
                // 169, and back down to the bottom at x 179. The opening therefore narrows by 10
                // pixels on each side as it rises.
                heads.addQuadrilateral (42.0f, (float) tapeH - 0.5f, 52.0f, 112.0f, 169.0f, 112.0f, 179.0f, (float) tapeH - 0.5f);
                g.setColour (shell.darker (0.35f));
                g.fillPath (heads);
                g.setColour (juce::Colours::white.withAlpha (0.12f));
                g.strokePath (heads, juce::PathStrokeType (0.6f));
                // Five dark 8 by 10 slots sit 124 pixels down, inside the opening whose top is at
                // 112.
                for (float x : { 62.0f, 88.0f, 104.5f, 127.0f, 153.0f })
                {
                    g.setColour (juce::Colours::black.withAlpha (0.75f));
                    g.fillRoundedRectangle (x, 124.0f, 8.0f, 10.0f, 1.0f);
                }

                // The label.
                const juce::Rectangle<float> labelArea (10.0f, 8.0f, (float) tapeW - 20.0f, 95.0f);
                // The shadow, shifted 0.6 pixels down, goes under the label, which spans 8 to 103
                // pixels down and is inset 10 pixels from each side.
                g.setColour (juce::Colours::black.withAlpha (0.35f));
                g.fillRoundedRectangle (labelArea.translated (0.0f, 0.6f), 3.0f);
                g.setColour (label);
                g.fillRoundedRectangle (labelArea, 3.0f);
                // The pattern lies over the plain label but under all the text drawn next.
                drawPattern (g, labelArea, c);

                // Writing lines, title and side letter.
                g.setColour (ink.withAlpha (0.35f));
                for (float y : { 17.0f })
                    g.fillRect (labelArea.getX() + 40.0f, y, 120.0f, 0.5f);
                g.setColour (ink);
                g.setFont (sans (10.0f, true));
                // Title and type share the 11-pixel row starting 9 down, just above the writing
                // line. The type's box ends 6 pixels inside the label's right edge.
                g.drawText (c.title, (int) (labelArea.getX() + 6.0f), 9, 90, 11, juce::Justification::centredLeft, false);
                g.setFont (sans (8.0f, true));
                g.drawText (c.type, (int) (labelArea.getRight() - 46.0f), 9, 40, 11, juce::Justification::centredRight, false);
                g.setFont (sans (15.0f, true));
                // The side letter sits left of the left hub, with its 18-pixel box centred on the
                // hub's height.
                g.drawText ("A", 14, (int) leftHub.y - 9, 16, 18, juce::Justification::centred, false);
                g.setFont (sans (5.5f, false));
                g.drawText ("HIGH OUTPUT  LOW NOISE", (int) (labelArea.getX() + 6.0f), (int) (labelArea.getBottom() - 9.0f), 120, 7,
                            juce::Justification::centredLeft, false);
                // The number is zero-padded to two digits, so cassette 3 prints No. 03. It shares
                // the bottom row, 94 pixels down, with the left-hand text.
                g.drawText (juce::String::formatted ("No. %02i", number), (int) (labelArea.getRight() - 46.0f), (int) (labelArea.getBottom() - 9.0f), 40, 7,
                            juce::Justification::centredRight, false);

                // The window: a smoked rim, then cut clean through.
                const auto window = windowPath();
                g.setColour (juce::Colours::black.withAlpha (0.45f));
                // The wide dark stroke straddles the outline. After the inside is cut away, only
                // its outer half of about 1.7 pixels remains as the rim.
                g.strokePath (window, juce::PathStrokeType (3.4f));
                g.setColour (juce::Colours::white.withAlpha (0.22f));
                // A thin white stroke shifted 1.3 pixels down catches light along the lower edge
                // of the rim.
                g.strokePath (window, juce::PathStrokeType (1.0f), juce::AffineTransform::translation (0.0f, 1.3f));

                // Places screws 6 pixels in from each corner, plus one on the centre line at 108,
                // between the label's bottom at 103 and the head opening's top at 112.
                for (auto at : { juce::Point<float> (6.0f, 6.0f), juce::Point<float> ((float) tapeW - 6.0f, 6.0f),
                                 juce::Point<float> (6.0f, (float) tapeH - 6.0f), juce::Point<float> ((float) tapeW - 6.0f, (float) tapeH - 6.0f),
                                 juce::Point<float> ((float) tapeW * 0.5f, 108.0f) })
                    drawScrew (g, at); });
            // The cut comes after all painting, so anything the label, pattern or text left inside
            // the window is cleared with it.
            cutOut (image, windowPath());
            return image;
        }

        /** The lid: tinted plastic with a moulded rim, reflections and two
            faint arrows that show where a click steps the artwork. */
        juce::Image drawLidGlass()
        {
            constexpr int w = 246, h = 152;
            return makeImage (w, h, [] (juce::Graphics& g)
                              {
                const juce::Rectangle<float> lid (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f);
                g.setColour (juce::Colour (0x141a1e26));
                g.fillRoundedRectangle (lid, 5.0f);

                juce::Path rim;
                rim.addRoundedRectangle (lid, 5.0f);
                // The inner opening is 7 pixels in from the sides, 4 from the top and 8 from the
                // bottom. With even-odd filling it becomes a hole, so only the frame between the
                // two shapes is painted.
                rim.addRoundedRectangle (lid.reduced (7.0f, 4.0f).withTrimmedBottom (4.0f), 4.0f);
                rim.setUsingNonZeroWinding (false);
                g.setGradientFill (juce::ColourGradient (juce::Colour (0xa02a2d33), 0.0f, 0.0f, juce::Colour (0xc0101114), 0.0f, (float) h, false));
                g.fillPath (rim);
                drawBevel (g, lid, 5.0f, 1.2f);
                g.setColour (juce::Colours::white.withAlpha (0.18f));
                g.drawRoundedRectangle (lid.reduced (7.0f, 4.0f).withTrimmedBottom (4.0f), 4.0f, 0.6f);

                // Reflections across the glass.
                g.saveState();
                // Reflections are clipped to the lid reduced by 7 and 4 pixels, without the extra
                // bottom trim of the opening.
                g.reduceClipRegion (lid.reduced (7.0f, 4.0f).toNearestInt());
                juce::Path band;
                // Draws a wide band leaning left, 75 pixels across, from x 20 to 95 at the top to
                // x -35 to 40 at the bottom. It fades from 13% to 2% white downwards.
                band.addQuadrilateral (20.0f, 0.0f, 95.0f, 0.0f, 40.0f, (float) h, -35.0f, (float) h);
                g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.13f), 0.0f, 0.0f,
                                                         juce::Colours::white.withAlpha (0.02f), 0.0f, (float) h, false));
                g.fillPath (band);
                juce::Path streak;
                // Draws a 7-pixel streak leaning the same way, from x 110 at the top to x 55 at
                // the bottom.
                streak.addQuadrilateral (110.0f, 0.0f, 117.0f, 0.0f, 62.0f, (float) h, 55.0f, (float) h);
                g.setColour (juce::Colours::white.withAlpha (0.08f));
                g.fillPath (streak);
                // This glare fades from 10% white at 4 pixels down to nothing at 22 and fills the
                // whole clipped area.
                g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.10f), 0.0f, 4.0f,
                                                         juce::Colours::transparentWhite, 0.0f, 22.0f, false));
                g.fillRect (lid);
                g.restoreState();

                for (bool right : { false, true })
                {
                    juce::Path arrow;
                    const float x = right ? (float) w - 5.0f : 5.0f, y = (float) h - 5.0f;
                    // d flips the triangle. With d = 1 the tip at x 5 points left and the base
                    // lies 3.5 pixels to its right; with d = -1 the tip at w - 5 points right.
                    const float d = right ? -1.0f : 1.0f;
                    arrow.addTriangle (x, y, x + d * 3.5f, y - 2.2f, x + d * 3.5f, y + 2.2f);
                    g.setColour (juce::Colours::white.withAlpha (0.35f));
                    g.fillPath (arrow);
                } });
        }
    } // namespace

    // Appends Tape01.png to Tape15.png, with cassette i + 1 drawn from colourways[i], then the lid
    // as TapeShine.png. getArtworkEntries lists all these names with one frame each.
    void addTapeImages (Entries& out)
    {
        for (int i = 0; i < 15; ++i)
            out.push_back ({juce::String::formatted ("Tape%02i.png", i + 1), drawCassette (colourways[i], i + 1), 1});

        out.push_back ({"TapeShine.png", drawLidGlass(), 1});
    }
} // namespace art
