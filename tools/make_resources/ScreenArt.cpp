// The deck's large lime display, on which the tape editor and the other pages
// open: its housing and glass, the pixel grid laid over open pages, the
// missing-samples panel, and the shadow over the on-screen keys.
//
// The display covers the main area down to y 405; below that line the pictures
// are transparent, so the panel's controls stay in view.

#include "tools/make_resources/ArtKit.h"

#include "editor/MainAreaLayout.h"

namespace art
{
    namespace
    {
        // The screen picture's size in main-area pixels; the housing is painted only down to the
        // layout's overlayHitHeight, and the rest stays transparent.
        constexpr int screenW = 950, screenH = 443;
        constexpr int housingBottom = MainAreaLayout::overlayHitHeight;
        // The glass leaves an 8 px margin on each side (8 + 934 = 942 of 950).
        const juce::Rectangle<float> glass (8.0f, 7.0f, 934.0f, 391.0f);

        const juce::Colour screenTop (0xff97c681), screenBottom (0xff79ab66);

        juce::Image drawScreen()
        {
            // An ARGB image cleared to transparent, so only what is drawn below becomes visible.
            juce::Image image (juce::Image::ARGB, screenW * density, screenH * density, true, juce::SoftwareImageType());
            // This is painted onto the bitmap before any Graphics context exists, so every later
            // step draws over it.
            brushPixels (image, {0, 0, screenW, housingBottom}, juce::Colour (0xff222427), 0.3f, 77);

            juce::Graphics g (image);
            // From here on, coordinates are main-area pixels; at density 2, the 934 px glass
            // covers 1868 stored pixels.
            g.addTransform (juce::AffineTransform::scale ((float) density));

            // Housing edges.
            const juce::Rectangle<float> housing (0.0f, 0.0f, (float) screenW, (float) housingBottom);
            g.setColour (juce::Colours::black.withAlpha (0.8f));
            // A one-pixel dark line along the housing's bottom edge.
            g.fillRect (housing.withTop ((float) housingBottom - 1.0f));
            drawBevel (g, housing.reduced (0.5f), 2.0f, 1.0f);

            // The glass: backlight, vignette, a soft band of brighter light.
            g.setColour (juce::Colours::black);
            // A black rim 1.5 px wide around the glass; the gradient fill then covers everything
            // inside it.
            g.fillRoundedRectangle (glass.expanded (1.5f), 5.0f);
            g.setGradientFill (juce::ColourGradient (screenTop, 0.0f, glass.getY(), screenBottom, 0.0f, glass.getBottom(), false));
            g.fillRoundedRectangle (glass, 4.0f);
            // The glow, vignette, top shadow and matrix rows are clipped to the rounded glass so
            // they don't spill onto the housing; restoreState drops the clip, while the scale
            // added before it stays.
            g.saveState();
            juce::Path clip;
            clip.addRoundedRectangle (glass, 4.0f);
            g.reduceClipRegion (clip);
            // The glow is centred 60 px above the middle of the glass.
            drawGlow (g, glass.getCentre().translated (0.0f, -60.0f), glass.getWidth() * 0.55f, juce::Colour (0xffd6f5b8), 0.28f);
            // A radial gradient, clear at the centre and reaching 0.22 black at the distance of
            // the glass's top-left corner.
            juce::ColourGradient vignette (juce::Colours::transparentBlack, glass.getCentreX(), glass.getCentreY(),
                                           juce::Colours::black.withAlpha (0.22f), glass.getX(), glass.getY(), true);
            g.setGradientFill (vignette);
            g.fillRect (glass);
            // An 8 px shadow fading down from the top edge of the glass.
            g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.35f), 0.0f, glass.getY(),
                                                     juce::Colours::transparentBlack, 0.0f, glass.getY() + 8.0f, false));
            g.fillRect (glass);

            // Faint rows of the liquid-crystal matrix and a thin printed frame.
            for (float y = glass.getY() + 2.0f; y < glass.getBottom(); y += 3.0f)
            {
                // Rows every 3 px, starting 2 px below the top, each with alpha between 0.01 and
                // 0.035 depending on the noise value.
                g.setColour (juce::Colours::black.withAlpha (hashNoise ((int) y, 0, 31) * 0.025f + 0.01f));
                g.fillRect (glass.getX(), y, glass.getWidth(), 0.6f);
            }
            g.setColour (juce::Colours::black.withAlpha (0.18f));
            g.drawRoundedRectangle (glass.reduced (3.0f), 3.0f, 0.6f);
            g.restoreState();

            // The font size is in main-area pixels because of the scale; the label sits just under
            // the glass at its right edge.
            g.setFont (sans (5.5f, true));
            g.setColour (Palette::legendDim);
            g.drawText ("DRAVO VISION", juce::Rectangle<float> (glass.getRight() - 80.0f, glass.getBottom() + 1.0f, 80.0f, 6.0f),
                        juce::Justification::centredRight, false);
            return image;
        }

        juce::Image drawPixelGrid()
        {
            // The grid image is 4 px wider than the screen, and its glass area is shifted 2 px to
            // the right to match.
            constexpr int w = screenW + 4;
            juce::Image image (juce::Image::ARGB, w * density, screenH * density, true, juce::SoftwareImageType());
            // The picture sits 2 px left of the screen; its glass starts 2 px further right.
            const auto area = (glass.translated (2.0f, 0.0f) * (float) density).toNearestInt();
            // Pixels are written directly; anything outside the glass area stays transparent.
            juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    // Every third column and row, counted from the area's corner, is a grid line;
                    // offsets 0, 3 and 6 are lines, while 1, 2, 4 and 5 are cells.
                    const bool line = (x - area.getX()) % 3 == 0 || (y - area.getY()) % 3 == 0;
                    // The cells get a white glare that fades with x + 2y in stored pixels: 0.06 at
                    // the origin and 0 once x + 2y reaches 1000.
                    const float glare = juce::jmax (0.0f, 0.06f - 0.00006f * (float) (x + 2 * y));
                    const float alpha = line ? 0.22f : 0.0f;
                    auto c = line ? juce::Colour (0xff1f3a16).withAlpha (alpha) : juce::Colours::white.withAlpha (glare);
                    data.setPixelColour (x, y, c);
                }
            return image;
        }

        juce::Image drawMissingPanel()
        {
            // The panel is placed at y 57 on the screen, so its rows fall where the preview writes
            // the track numbers and file names.
            constexpr int w = 906, h = 293;
            return makeImage (w, h, [] (juce::Graphics& g)
                              {
                const juce::Rectangle<float> panel (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f);
                g.setColour (juce::Colours::black.withAlpha (0.10f));
                g.fillRoundedRectangle (panel, 6.0f);
                g.setColour (juce::Colours::black.withAlpha (0.7f));
                g.drawRoundedRectangle (panel, 6.0f, 1.0f);

                // Title with a warning sign.
                juce::Path sign;
                // The triangle spans x 22 to 46 with its apex at (34, 12); the bar and dot at x ≈
                // 34 form the mark inside it.
                sign.addTriangle (22.0f, 34.0f, 34.0f, 12.0f, 46.0f, 34.0f);
                g.setColour (juce::Colours::black.withAlpha (0.8f));
                g.strokePath (sign, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
                g.fillRect (33.2f, 19.0f, 1.6f, 8.0f);
                g.fillEllipse (32.9f, 29.0f, 2.2f, 2.2f);
                g.setFont (sans (18.0f, true));
                g.drawText ("MISSING SAMPLES", juce::Rectangle<float> (56.0f, 10.0f, 400.0f, 26.0f), juce::Justification::centredLeft, false);
                g.fillRect (16.0f, 44.0f, (float) w - 32.0f, 1.2f);

                // Column heads over the four track rows (rows start 79 px down, 40 apart).
                g.setFont (sans (10.0f, true));
                g.setColour (juce::Colours::black.withAlpha (0.6f));
                g.drawText ("TRACK", juce::Rectangle<float> (50.0f, 58.0f, 60.0f, 14.0f), juce::Justification::centredLeft, false);
                g.drawText ("SAMPLE", juce::Rectangle<float> (92.0f, 58.0f, 200.0f, 14.0f), juce::Justification::centredLeft, false);
                g.drawText ("LAST LOCATION", juce::Rectangle<float> (305.0f, 58.0f, 300.0f, 14.0f), juce::Justification::centredLeft, false);
                // The rows lie at y 79, 119, 159 and 199; rows 0 and 2 are shaded, and each row
                // has a rule near its bottom.
                for (int row = 0; row < 4; ++row)
                {
                    const float y = 79.0f + 40.0f * (float) row;
                    if (row % 2 == 0)
                    {
                        g.setColour (juce::Colours::black.withAlpha (0.06f));
                        g.fillRect (16.0f, y, (float) w - 32.0f, 40.0f);
                    }
                    g.setColour (juce::Colours::black.withAlpha (0.25f));
                    g.fillRect (16.0f, y + 39.5f, (float) w - 32.0f, 0.6f);
                } });
        }

        juce::Image drawKeyShadow()
        {
            // The shadow is as wide as the screen and 12 px tall: 0.75 black at the top, 0.35 at
            // 30 % of the height, and clear at the bottom.
            return makeImage (screenW, 12, [] (juce::Graphics& g)
                              {
                juce::ColourGradient shade (juce::Colours::black.withAlpha (0.75f), 0.0f, 0.0f, juce::Colours::transparentBlack, 0.0f, 12.0f, false);
                shade.addColour (0.3, juce::Colours::black.withAlpha (0.35f));
                g.setGradientFill (shade);
                g.fillAll(); });
        }
    } // namespace

    // Each picture is stored as a single frame, under the name that Composer::find looks up.
    void addScreenImages (Entries& out)
    {
        out.push_back ({"DravoVisionBG.png", drawScreen(), 1});
        out.push_back ({"DravoVisionBG_Pixels.png", drawPixelGrid(), 1});
        out.push_back ({"MissingSamples_BG.png", drawMissingPanel(), 1});
        out.push_back ({"KeyShadow.png", drawKeyShadow(), 1});
    }
} // namespace art
