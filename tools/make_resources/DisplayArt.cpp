// Readouts: the counter's fluorescent digits (with their unlit segments
// showing faintly), its colon and point, the unlit delay readout, and the
// repitch cursor's clock icon.

#include "tools/make_resources/ArtKit.h"

namespace art
{
    namespace
    {
        // Eleven frames: frames 0 to 9 show the matching digit and frame 10 shows only the unlit
        // segments. Both digit strips in addDisplayImages are registered with this count.
        constexpr int digitFrames = 11; // 0 to 9, then blank

        // When lit is zero or less, the glyph is only filled faintly as an unlit segment. Any
        // positive lit draws the same lit look: a 1.6-wide stroke, then a brighter 0.8-wide stroke
        // as a halo, then a paler fill on top.
        void drawSegments (juce::Graphics& g, const juce::Path& glyph, float lit)
        {
            // Returning early keeps the faint unlit glyph from getting the halo strokes.
            if (lit <= 0.0f)
            {
                g.setColour (Palette::vfd.withAlpha (0.09f));
                g.fillPath (glyph);
                return;
            }
            g.setColour (Palette::vfd.withAlpha (0.22f));
            g.strokePath (glyph, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            g.setColour (Palette::vfd.withAlpha (0.35f));
            g.strokePath (glyph, juce::PathStrokeType (0.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            g.setColour (Palette::vfd.interpolatedWith (juce::Colours::white, 0.25f));
            g.fillPath (glyph);
        }

        // Each frame first paints a whole "8" unlit, so every segment shows faintly, then draws
        // the digit lit over it. For example, frame 3 draws juce::String (3), which is "3", lit
        // over the faint 8.
        juce::Image digitStrip (int w, int h, juce::Rectangle<float> glyphBox)
        {
            return makeStrip (w, h, digitFrames, [glyphBox] (juce::Graphics& g, int frame)
                              {
                drawSegments (g, segmentText ("8", glyphBox, "8"), 0.0f);
                // Frame 10 fails this test, so it keeps only the faint 8 and reads as a blank
                // digit.
                if (frame < 10)
                    drawSegments (g, segmentText (juce::String (frame), glyphBox, "8"), 1.0f); });
        }

        // A glow 1.6 times the size sits behind a rounded square of that size centred on c. With
        // size 2.6 the square is 2.6 across, its corners have radius 0.52, and the glow size is
        // 4.16.
        void drawDot (juce::Graphics& g, juce::Point<float> c, float size)
        {
            drawGlow (g, c, size * 1.6f, Palette::vfd, 0.35f);
            g.setColour (Palette::vfd.interpolatedWith (juce::Colours::white, 0.25f));
            g.fillRoundedRectangle (juce::Rectangle<float> (size, size).withCentre (c), size * 0.2f);
        }

        // The icon is 32 by 16 pixels: an arrowhead with a short stem points outward at each end,
        // and a clock face 12 across sits at the centre (16, 8).
        juce::Image clockIcon()
        {
            return makeImage (32, 16, [] (juce::Graphics& g)
                              {
                const juce::Point<float> c (16.0f, 8.0f);
                juce::Path arrows;
                arrows.addTriangle (2.0f, 8.0f, 7.0f, 4.5f, 7.0f, 11.5f);
                arrows.addTriangle (30.0f, 8.0f, 25.0f, 4.5f, 25.0f, 11.5f);
                arrows.addRectangle (6.5f, 7.0f, 3.5f, 2.0f);
                arrows.addRectangle (22.0f, 7.0f, 3.5f, 2.0f);

                const auto face = juce::Rectangle<float> (12.0f, 12.0f).withCentre (c);
                // The white pass comes first: it strokes the arrows 2.5 wide and fills a disc 1.2
                // larger than the face. The black shapes drawn next sit inside this white, so they
                // keep a light outline on any background.
                g.setColour (juce::Colours::white.withAlpha (0.9f));
                g.strokePath (arrows, juce::PathStrokeType (2.5f, juce::PathStrokeType::mitered));
                g.fillEllipse (face.expanded (1.2f));
                g.setColour (juce::Colours::black);
                g.fillPath (arrows);
                g.drawEllipse (face, 1.25f);
                // This is the long hand, 4 pixels straight up. The next line draws the short hand
                // toward (+3, +1).
                g.drawLine (c.x, c.y, c.x, c.y - 4.0f, 1.2f);
                g.drawLine (c.x, c.y, c.x + 3.0f, c.y + 1.0f, 1.2f);
                g.fillEllipse (juce::Rectangle<float> (1.6f, 1.6f).withCentre (c)); });
        }
    } // namespace

    // The bezel is 56 by 29 at origin. Its shadow is drawn first, 0.8 lower, so the bezel covers
    // all of it except a sliver along the bottom. The glass is inset 2 at the sides, 4 at the top
    // and 3 at the bottom.
    void drawDelayWindow (juce::Graphics& g, juce::Point<float> origin, bool lit)
    {
        const juce::Rectangle<float> bezel (origin.x, origin.y, 56.0f, 29.0f);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.fillRoundedRectangle (bezel.translated (0.0f, 0.8f), 3.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2e3135), 0.0f, bezel.getY(), juce::Colour (0xff141517), 0.0f, bezel.getBottom(), false));
        g.fillRoundedRectangle (bezel, 3.0f);
        drawBevel (g, bezel, 3.0f, 1.0f);
        drawLcdGlass (g, {origin.x + 2.0f, origin.y + 4.0f, 52.0f, 22.0f}, lit);
    }

    // Each entry holds a file name, an image and the number of frames in that image.
    void addDisplayImages (Entries& out)
    {
        out.push_back ({"Display_Numbers.png", digitStrip (20, 28, {2.5f, 2.0f, 15.0f, 24.0f}), digitFrames});
        // The small digits use a glyph box starting 9 down and 17 tall. It ends at 26, inside the
        // 28-pixel frame, so these digits sit low in the frame.
        out.push_back ({"SmallDisplay_Numbers.png", digitStrip (18, 28, {2.5f, 9.0f, 13.0f, 17.0f}), digitFrames});
        out.push_back ({"DisplayDots.png", makeImage (8, 14, [] (juce::Graphics& g)
                                                      {
                             drawDot (g, { 4.0f, 4.5f }, 2.6f);
                             drawDot (g, { 4.0f, 10.5f }, 2.6f); }),
                        1});
        out.push_back ({"DisplayDot.png", makeImage (6, 6, [] (juce::Graphics& g)
                                                     { drawDot (g, {3.0f, 3.2f}, 2.6f); }),
                        1});
        // The default origin is (0, 0), so the 56 by 29 bezel fills this image exactly.
        out.push_back ({"DelayDisplayDark.png", makeImage (56, 29, [] (juce::Graphics& g)
                                                           { drawDelayWindow (g, {}, false); }),
                        1});
        out.push_back ({"clockicon2_32x16_x2.png", clockIcon(), 1});
    }
} // namespace art
