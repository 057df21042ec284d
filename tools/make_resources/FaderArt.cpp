// Fader caps, the slide-switch lever and the glass laid over the meters.

#include "tools/make_resources/ArtKit.h"

namespace art
{
    namespace
    {
        /** A console fader cap seen from above: two grip slopes meeting at a
            lit index line, chrome end rails. The grab zone (rows 1 to 34) is
            the whole cap body. */
        juce::Image drawFaderCap (juce::Colour body, juce::Colour index)
        {
            // The cap is inset 1.5 on each side, giving 31 wide. It runs from row 1 to row 35 of
            // the 36 rows, and the shadow is drawn into the rows around it.
            constexpr int w = 34, h = 36;
            return makeImage (w, h, [=] (juce::Graphics& g)
                              {
                const juce::Rectangle<float> cap (1.5f, 1.0f, (float) w - 3.0f, 34.0f);
                juce::Path outline;
                outline.addRoundedRectangle (cap, 2.5f);
                // The shadow is drawn before the body so that the body covers it.
                drawShadow (g, outline, { 0, 2 }, 3, 0.85f);

                // Grip slopes: light at the outer ends, darkening into the centre.
                juce::ColourGradient slope (body.brighter (0.55f), 0.0f, cap.getY(), body.brighter (0.55f), 0.0f, cap.getBottom(), false);
                // Both ends of the gradient are brightest (0.55). It darkens toward the deepest
                // stop at 0.5, which lies under the index line, with matching stops at 0.46 and
                // 0.54 around it.
                slope.addColour (0.12, body.brighter (0.25f));
                slope.addColour (0.46, body.darker (0.55f));
                slope.addColour (0.5, body.darker (0.8f));
                slope.addColour (0.54, body.darker (0.55f));
                slope.addColour (0.88, body.brighter (0.1f));
                g.setGradientFill (slope);
                g.fillPath (outline);

                // Ridges across the grip.
                for (float y = cap.getY() + 3.0f; y < cap.getBottom() - 2.0f; y += 2.0f)
                {
                    if (std::abs (y - cap.getCentreY()) < 2.5f)
                        continue;
                    // A dark 0.5-high line with a faint light 0.4 line just below it reads as a
                    // cut groove.
                    g.setColour (juce::Colours::black.withAlpha (0.28f));
                    g.fillRect (cap.getX() + 2.0f, y, cap.getWidth() - 4.0f, 0.5f);
                    g.setColour (juce::Colours::white.withAlpha (0.10f));
                    g.fillRect (cap.getX() + 2.0f, y + 0.5f, cap.getWidth() - 4.0f, 0.4f);
                }

                // Chrome end rails at both sides.
                for (float x : { cap.getX(), cap.getRight() - 2.2f })
                {
                    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe8ebef), x, cap.getY(),
                                                             juce::Colour (0xff5d6168), x, cap.getBottom(), false));
                    g.fillRoundedRectangle (x, cap.getY() + 0.5f, 2.2f, cap.getHeight() - 1.0f, 1.0f);
                }

                // The index line.
                g.setColour (index.withAlpha (0.35f));
                g.fillRect (cap.getX() + 2.0f, cap.getCentreY() - 1.2f, cap.getWidth() - 4.0f, 2.4f);
                g.setColour (index);
                g.fillRect (cap.getX() + 2.0f, cap.getCentreY() - 0.55f, cap.getWidth() - 4.0f, 1.1f);

                // The bevel is drawn last so that it lies over the ridges, rails and index.
                drawBevel (g, cap, 2.5f, 1.0f); });
        }

        /** The slide-switch lever: a knurled metal block, with a soft shadow in
            the transparent margin at its right. */
        juce::Image drawSwitchCap()
        {
            constexpr int w = 28, h = 15;
            return makeImage (w, h, [] (juce::Graphics& g)
                              {
                // The lever ends at x = 21.5, so about 6.5 pixels of the 28-pixel width to its
                // right are left unpainted here.
                const juce::Rectangle<float> lever (0.5f, 0.5f, 21.0f, 14.0f);
                juce::Path outline;
                outline.addRoundedRectangle (lever, 2.0f);
                g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff0f2f5), lever.getX(), lever.getY(),
                                                         juce::Colour (0xff6c7178), lever.getX(), lever.getBottom(), false));
                g.fillPath (outline);

                // Vertical knurl lines run every 1.6 pixels, from 3 in to 2 before the right edge.
                // Each is a dark 0.5 line with a light 0.4 line beside it, and all skip 2.5 pixels
                // at the top and bottom.
                for (float x = lever.getX() + 3.0f; x < lever.getRight() - 2.0f; x += 1.6f)
                {
                    g.setColour (juce::Colours::black.withAlpha (0.30f));
                    g.fillRect (x, lever.getY() + 2.5f, 0.5f, lever.getHeight() - 5.0f);
                    g.setColour (juce::Colours::white.withAlpha (0.35f));
                    g.fillRect (x + 0.5f, lever.getY() + 2.5f, 0.4f, lever.getHeight() - 5.0f);
                }

                // A small amber mark, 2 by 1, sits near the left end at the lever's vertical
                // centre.
                g.setColour (Palette::amber);
                g.fillRect (lever.getX() + 2.0f, lever.getCentreY() - 0.5f, 2.0f, 1.0f);
                drawBevel (g, lever, 2.0f, 1.2f); });
        }

        /** Glass over a meter column: a rim, a vertical reflection and a top glare. */
        juce::Image drawMeterGlass (int w, int h)
        {
            // The lambda captures w and h by value, so it uses the sizes passed in for this call.
            return makeImage (w, h, [=] (juce::Graphics& g)
                              {
                const auto glass = juce::Rectangle<float> ((float) w, (float) h).reduced (0.5f);
                // A horizontal gradient fades from 20% white at the left edge to clear at 55% of
                // the width, forming a reflection down the left side.
                g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.20f), glass.getX(), 0.0f,
                                                         juce::Colours::white.withAlpha (0.0f), glass.getX() + glass.getWidth() * 0.55f, 0.0f, false));
                g.fillRoundedRectangle (glass, 1.2f);
                // The top glare fades over the smaller of 14 pixels and 30% of the height. For
                // LEDShine, the glass is 103 high, 30% of that is 30.9, so the fade is 14. For
                // FXLEDShine it is 42 high, giving 12.6.
                g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.22f), 0.0f, glass.getY(),
                                                         juce::Colours::white.withAlpha (0.0f), 0.0f, glass.getY() + juce::jmin (14.0f, glass.getHeight() * 0.3f), false));
                g.fillRoundedRectangle (glass, 1.2f);
                g.setColour (juce::Colours::white.withAlpha (0.25f));
                // A thin highlight 0.6 wide sits 1.2 in from the left and spans all but 2 pixels
                // at the top and bottom.
                g.fillRect (glass.getX() + 1.2f, glass.getY() + 2.0f, 0.6f, glass.getHeight() - 4.0f);
                g.setColour (juce::Colours::black.withAlpha (0.6f));
                g.drawRoundedRectangle (glass, 1.2f, 0.6f); });
        }

        /** The lens over the drive light. */
        juce::Image drawDriveGlass()
        {
            return makeImage (8, 8, [] (juce::Graphics& g)
                              {
                const juce::Rectangle<float> lens (0.5f, 0.5f, 7.0f, 7.0f);
                // The final true makes this a radial gradient centred at (2.6, 2.2), so the lens
                // is brightest toward its top left.
                g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.55f), 2.6f, 2.2f,
                                                         juce::Colours::white.withAlpha (0.0f), 5.5f, 6.0f, true));
                g.fillEllipse (lens);
                g.setColour (juce::Colours::white.withAlpha (0.7f));
                g.fillEllipse (1.8f, 1.6f, 2.2f, 1.4f);
                g.setColour (juce::Colour (0xffc0c4ca));
                g.drawEllipse (lens, 0.7f);
                g.setColour (juce::Colours::black.withAlpha (0.5f));
                // A light outer ring 0.7 wide and a dark inner ring inset 0.6 form the lens rim.
                g.drawEllipse (lens.reduced (0.6f), 0.4f); });
        }
    } // namespace

    // The two fader caps are drawn the same way and differ only in body colour; both have a white
    // index.
    void addFaderImages (Entries& out)
    {
        out.push_back ({"RedFaderCap.png", drawFaderCap (juce::Colour (0xffb3261e), juce::Colours::white), 1});
        out.push_back ({"BlackFaderCap.png", drawFaderCap (juce::Colour (0xff2a2c30), juce::Colours::white), 1});
        out.push_back ({"SwitchCap.png", drawSwitchCap(), 1});
        // The meter glass is drawn at the size of each meter column: 11 by 104 and 12 by 43.
        out.push_back ({"LEDShine.png", drawMeterGlass (11, 104), 1});
        out.push_back ({"FXLEDShine.png", drawMeterGlass (12, 43), 1});
        out.push_back ({"DriveShine.png", drawDriveGlass(), 1});
    }
} // namespace art
