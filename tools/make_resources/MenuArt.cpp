// The menu bar: its brushed background, the MIDI-learn banner and the bar's
// two-frame buttons (dark, then lit while pressed or on).

#include "tools/make_resources/ArtKit.h"

namespace art
{
    namespace
    {
        // Both the menu background and the MIDI-learn banner are painted at this drawn size.
        // drawBarBase and menuBackground also use it to place the half-high top highlight and the
        // black bottom row.
        constexpr int barWidth = 950, barHeight = 29;

        using Icon = std::function<void (juce::Graphics&, juce::Rectangle<float>, juce::Colour)>;

        /** A bar button: a flat, slightly raised plate with an icon and a word. */
        juce::Image barButton (int w, int h, const juce::String& text, Icon icon, float iconWidth)
        {
            // makeStrip is asked for two frames and calls the lambda once per frame index. The
            // lambda captures by copy, so it keeps its own text, icon and sizes.
            return makeStrip (w, h, 2, [=] (juce::Graphics& g, int frame)
                              {
                // Frame 0 is the dark resting look and frame 1 is the lit look. Every colour
                // choice below switches on this flag.
                const bool lit = frame == 1;
                // The plate is inset by half a unit on each side, so the 0.7-wide outline stroked
                // on it stays inside the image instead of being cut at the edges.
                const juce::Rectangle<float> plate (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f);
                // The lit plate is darker overall and its gradient runs darker at the top, so it
                // reads as pushed in. The resting plate is lighter at the top.
                g.setGradientFill (juce::ColourGradient (juce::Colour (lit ? 0xff191a1c : 0xff3a3d42), 0.0f, plate.getY(),
                                                         juce::Colour (lit ? 0xff26282b : 0xff24262a), 0.0f, plate.getBottom(), false));
                g.fillRoundedRectangle (plate, 2.5f);
                g.setColour (juce::Colours::black.withAlpha (0.8f));
                g.drawRoundedRectangle (plate, 2.5f, 0.7f);
                // The top highlight is much fainter when lit, which adds to the sunken look.
                g.setColour (juce::Colours::white.withAlpha (lit ? 0.04f : 0.14f));
                g.drawLine (plate.getX() + 2.0f, plate.getY() + 1.0f, plate.getRight() - 2.0f, plate.getY() + 1.0f, 0.5f);

                // The same ink colours the icon and the text, so both turn amber together on the
                // lit frame.
                const auto ink = lit ? Palette::amber : juce::Colour (0xffb7b7b7);
                if (lit)
                    drawGlow (g, plate.getCentre(), plate.getWidth() * 0.45f, Palette::amber, 0.12f);

                // For the Undo button (40x21) the plate is 39x20, so this leaves an inner area of
                // 33x17.
                auto inner = plate.reduced (3.0f, 1.5f);
                // Icon-only buttons (empty text) centre the icon in the inner area. The icon box
                // is capped at the inner width, so an iconWidth larger than that is narrowed
                // rather than overflowing.
                if (text.isEmpty())
                {
                    icon (g, inner.withSizeKeepingCentre (juce::jmin (iconWidth, inner.getWidth()), inner.getHeight()), ink);
                    return;
                }

                // The largest text that fits beside the icon.
                const float room = inner.getWidth() - iconWidth - (iconWidth > 0.0f ? 3.0f : 0.0f);
                // The text starts at 8.5 or at 62% of the inner height, whichever is smaller, and
                // shrinks in quarter steps until it fits the room or reaches 5.0. For Undo, room
                // is 33 - 9 - 3 = 21. Text still too wide at 5.0 is drawn at that size anyway.
                float height = juce::jmin (8.5f, inner.getHeight() * 0.62f);
                while (height > 5.0f && sans (height, true).getStringWidthFloat (text) > room)
                    height -= 0.25f;
                g.setFont (sans (height, true));
                // The real width at the chosen height is measured, so the icon, gap and text can
                // be centred as one group.
                const float textWidth = (float) g.getCurrentFont().getStringWidthFloat (text);
                const float total = iconWidth + (iconWidth > 0.0f ? 3.0f : 0.0f) + textWidth;
                // The group is centred inside the inner area and clamped to its width, which keeps
                // an over-long label from pushing the group out of the plate.
                auto row = inner.withSizeKeepingCentre (juce::jmin (total, inner.getWidth()), inner.getHeight());
                if (iconWidth > 0.0f)
                {
                    // removeFromLeft cuts the icon slice and then the 3-unit gap off the row,
                    // leaving only the text area for drawText.
                    icon (g, row.removeFromLeft (iconWidth), ink);
                    row.removeFromLeft (3.0f);
                }
                g.setColour (ink);
                g.drawText (text, row, juce::Justification::centredLeft, false); });
        }

        // Undo and redo are mirror images of each other. The curve's start sx and end ex swap
        // sides, so the curve runs from an upper corner round to the bottom middle of a 9x8 box.
        void arrowIcon (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour ink, bool undo)
        {
            const auto c = r.withSizeKeepingCentre (9.0f, 8.0f);
            juce::Path curve;
            const float sx = undo ? c.getX() + 2.0f : c.getRight() - 2.0f;
            const float ex = undo ? c.getRight() : c.getX();
            curve.startNewSubPath (sx, c.getY() + 2.5f);
            curve.cubicTo (ex + (undo ? 0.5f : -0.5f), c.getY() + 1.5f, ex, c.getBottom(), (sx + ex) * 0.5f, c.getBottom());
            g.setColour (ink);
            g.strokePath (curve, juce::PathStrokeType (1.3f));
            juce::Path head;
            const float dir = undo ? -1.0f : 1.0f;
            // The arrowhead's tip lies 3 units beyond sx in the pointing direction. Its base sits
            // 0.5 behind and spans from the box's top to 5 down, centred on the curve's starting
            // height of 2.5.
            head.addTriangle (sx + dir * 3.0f, c.getY() + 2.5f, sx + 0.5f * -dir, c.getY(), sx + 0.5f * -dir, c.getY() + 5.0f);
            g.fillPath (head);
        }

        // The Graphics must already be scaled to drawn units. The top highlight is 0.5 high and
        // the bottom black line covers the last unit row.
        void drawBarBase (juce::Graphics& g, juce::Colour top, juce::Colour bottom)
        {
            g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, (float) barHeight, false));
            g.fillAll();
            g.setColour (juce::Colours::white.withAlpha (0.10f));
            g.fillRect (0.0f, 0.0f, (float) barWidth, 0.5f);
            g.setColour (juce::Colours::black);
            g.fillRect (0.0f, (float) barHeight - 1.0f, (float) barWidth, 1.0f);
        }

        juce::Image menuBackground()
        {
            // The image is made at stored size so brushPixels can work on real pixels. The
            // Graphics is then scaled by density, so everything after it is drawn in drawn-size
            // units.
            juce::Image image (juce::Image::ARGB, barWidth * density, barHeight * density, true, juce::SoftwareImageType());
            brushPixels (image, {0, 0, barWidth, barHeight}, juce::Colour (0xff25272b), 0.35f, 41);
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale ((float) density));
            // The gradient is translucent, so the brushed texture shows through it. It ends in
            // darker shading toward the bottom.
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.06f), 0.0f, 0.0f,
                                                     juce::Colours::black.withAlpha (0.25f), 0.0f, (float) barHeight, false));
            g.fillAll();
            g.setColour (juce::Colours::white.withAlpha (0.10f));
            g.fillRect (0.0f, 0.0f, (float) barWidth, 0.5f);
            g.setColour (juce::Colours::black);
            g.fillRect (0.0f, (float) barHeight - 1.0f, (float) barWidth, 1.0f);

            // The patch-name window.
            const juce::Rectangle<float> window (310.0f, 3.0f, 252.0f, 22.0f);
            // The patch-name window is a dark well at fixed bar coordinates.
            drawWell (g, window, 3.0f, juce::Colour (0xff0d0e10));
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.07f), 0.0f, window.getY(),
                                                     juce::Colours::transparentWhite, 0.0f, window.getCentreY(), false));
            // The sheen fades to transparent at the window's vertical centre and is inset by 1, so
            // it stays inside the well's rim.
            g.fillRoundedRectangle (window.reduced (1.0f), 2.5f);

            // Grooves between the groups of buttons.
            for (float x : {80.0f, 212.0f, 598.0f, 740.0f, 845.0f})
            {
                // Each groove is a 0.7-wide dark line with a 0.5-wide light line just to its
                // right, so it reads as a cut in the plate.
                g.setColour (juce::Colours::black.withAlpha (0.7f));
                g.fillRect (x, 5.0f, 0.7f, 19.0f);
                g.setColour (juce::Colours::white.withAlpha (0.10f));
                g.fillRect (x + 0.7f, 5.0f, 0.5f, 19.0f);
            }
            return image;
        }

        juce::Image midiLearnBanner()
        {
            return makeImage (barWidth, barHeight, [] (juce::Graphics& g)
                              {
                drawBarBase (g, juce::Colour (0xff4a1a14), juce::Colour (0xff2a0d0a));
                // The clip spans rows 1 to barHeight - 2, so the stripes leave the top highlight
                // and the bottom black line untouched.
                g.saveState();
                g.reduceClipRegion (0, 1, barWidth, barHeight - 2);
                // Each stripe leans 29 units to the right over the bar's height. Starting at -40
                // lets the slanted tops still cover the left edge; for example, at x = -26 a
                // stripe's top spans 3 to 9. Stripes are 6 wide and repeat every 14.
                for (float x = -40.0f; x < (float) barWidth; x += 14.0f)
                {
                    juce::Path stripe;
                    stripe.addQuadrilateral (x, (float) barHeight, x + 6.0f, (float) barHeight, x + 6.0f + 29.0f, 0.0f, x + 29.0f, 0.0f);
                    g.setColour (juce::Colours::black.withAlpha (0.16f));
                    g.fillPath (stripe);
                }
                // The full clip is restored before the badge is drawn.
                g.restoreState();

                const juce::Rectangle<float> badge (18.0f, 6.0f, 120.0f, 17.0f);
                g.setColour (juce::Colours::black.withAlpha (0.55f));
                g.fillRoundedRectangle (badge, 3.0f);
                g.setColour (Palette::ledRed.withAlpha (0.8f));
                g.drawRoundedRectangle (badge, 3.0f, 0.8f);
                // The LED sits 10 units in from the badge's left edge. The text is trimmed by 18,
                // so it starts clear of the LED.
                drawLed (g, { badge.getX() + 10.0f, badge.getCentreY() }, 3.0f, Palette::ledRed, 1.0f);
                g.setFont (sans (9.5f, true));
                g.setColour (juce::Colour (0xffffc2b0));
                g.drawText ("MIDI LEARN", badge.withTrimmedLeft (18.0f), juce::Justification::centredLeft, false); });
        }
    } // namespace

    // add stores single-frame pictures and addButton stores two-frame ones. The frame count must
    // match the two frames barButton draws, because the frame height is the image height divided
    // by this count.
    void addMenuImages (Entries& out)
    {
        auto add = [&out] (const char* name, juce::Image image)
        { out.push_back ({name, image, 1}); };
        auto addButton = [&out] (const char* name, juce::Image image)
        { out.push_back ({name, image, 2}); };

        add ("MenuBG_NoLogo.png", menuBackground());
        add ("MidiLearnBG.png", midiLearnBanner());

        // Empty text makes an icon-only button. The three bars are 1.3 high and sit at 0, 3.4 and
        // 6.8 within an 11x8 box.
        addButton ("Hamburger_2frames.png", barButton (
                                                22, 16, {}, [] (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour ink)
                                                {
                       g.setColour (ink);
                       const auto c = r.withSizeKeepingCentre (11.0f, 8.0f);
                       for (int i = 0; i < 3; ++i)
                           g.fillRoundedRectangle (c.getX(), c.getY() + 3.4f * (float) i, c.getWidth(), 1.3f, 0.6f); },
                                                12.0f));
        // Undo and Redo share one arrow drawer; the final flag picks its direction.
        addButton ("Undo_2frames.png", barButton (
                                           40, 21, "UNDO", [] (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour ink)
                                           { arrowIcon (g, r, ink, true); },
                                           9.0f));
        addButton ("Redo_2frames.png", barButton (
                                           40, 21, "REDO", [] (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour ink)
                                           { arrowIcon (g, r, ink, false); },
                                           9.0f));
        // The icon is three upright 2.4-wide bars, 3.3 apart, with the third starting 1.5 lower,
        // like a leaning book.
        addButton ("Library_2frames.png", barButton (
                                              80, 21, "LIBRARY", [] (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour ink)
                                              {
                       g.setColour (ink);
                       const auto c = r.withSizeKeepingCentre (10.0f, 9.0f);
                       for (int i = 0; i < 3; ++i)
                           g.fillRect (c.getX() + 3.3f * (float) i, c.getY() + (i == 2 ? 1.5f : 0.0f), 2.4f, c.getHeight() - (i == 2 ? 1.5f : 0.0f)); },
                                              10.0f));
        // At 11 wide the plate's inner width is 11 - 1 - 6 = 4. That is narrower than the
        // iconWidth of 5, so the icon box is clamped to 4 and the 4.5-wide triangle box is centred
        // in it.
        addButton ("NavPrev_2frames.png", barButton (
                                              11, 21, {}, [] (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour ink)
                                              {
                       juce::Path p;
                       const auto c = r.withSizeKeepingCentre (4.5f, 7.0f);
                       p.addTriangle (c.getRight(), c.getY(), c.getRight(), c.getBottom(), c.getX(), c.getCentreY());
                       g.setColour (ink);
                       g.fillPath (p); },
                                              5.0f));
        addButton ("NavNext_2frames.png", barButton (
                                              11, 21, {}, [] (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour ink)
                                              {
                       juce::Path p;
                       const auto c = r.withSizeKeepingCentre (4.5f, 7.0f);
                       p.addTriangle (c.getX(), c.getY(), c.getX(), c.getBottom(), c.getRight(), c.getCentreY());
                       g.setColour (ink);
                       g.fillPath (p); },
                                              5.0f));

        // A single cassette drawer is shared by Load and Save, so both buttons get the same icon.
        auto cassetteIcon = [] (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour ink)
        {
            const auto c = r.withSizeKeepingCentre (11.0f, 7.5f);
            g.setColour (ink);
            g.drawRoundedRectangle (c, 1.0f, 0.9f);
            g.fillEllipse (c.getX() + 2.0f, c.getY() + 2.0f, 2.4f, 2.4f);
            g.fillEllipse (c.getRight() - 4.4f, c.getY() + 2.0f, 2.4f, 2.4f);
        };
        addButton ("Load_2frames.png", barButton (58, 21, "LOAD", cassetteIcon, 11.0f));
        addButton ("Save_2frames.png", barButton (58, 21, "SAVE", cassetteIcon, 11.0f));

        // The 16-high bar buttons have an inner height of 12. Their text therefore starts at 12 *
        // 0.62 = 7.44 instead of 8.5.
        addButton ("Monitor_2frames.png", barButton (
                                              92, 16, "MONITOR", [] (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour ink)
                                              {
                       const auto c = r.withSizeKeepingCentre (8.0f, 8.0f);
                       g.setColour (ink);
                       juce::Path speaker;
                       // The quadrilateral is the flared cone between x + 2.5 and x + 5. The
                       // rectangle is the box behind it, and the line to the right is the sound.
                       speaker.addQuadrilateral (c.getX(), c.getY() + 2.5f, c.getX() + 2.5f, c.getY() + 2.5f, c.getX() + 5.0f, c.getY(), c.getX() + 5.0f, c.getBottom());
                       speaker.addRectangle (c.getX(), c.getY() + 2.5f, 2.5f, 3.0f);
                       g.fillPath (speaker);
                       g.drawLine (c.getX() + 6.5f, c.getY() + 1.5f, c.getX() + 6.5f, c.getBottom() - 1.5f, 0.8f); },
                                              8.0f));
        addButton ("TapeEditor_2frames.png", barButton (
                                                 92, 16, "TAPE EDITOR", [] (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour ink)
                                                 {
                       const auto c = r.withSizeKeepingCentre (9.0f, 8.0f);
                       g.setColour (ink);
                       // The four lines step 2 units down. Their x offset alternates 0 and 2, and
                       // their widths run 5, 6, 7, 5 from 5 + i % 3.
                       for (int i = 0; i < 4; ++i)
                           g.fillRect (c.getX() + (float) (i % 2) * 2.0f, c.getY() + 2.0f * (float) i, 5.0f + (float) (i % 3), 1.2f); },
                                                 9.0f));
    }
} // namespace art
