/*
 * Provides drawing helpers for making image resources: strips of frames drawn in logical units at
 * density times resolution, lazily created embedded typefaces, segment-font text outlines fitted
 * into a box, and hash-based noise for brushed and punched-out pixels. It also has painters for
 * spun metal, wells, bevels, legends, LEDs, glows and LCD glass. The typefaces live in a
 * file-level cache, and releaseTypefaces must be called to drop them. brushPixels and cutOut take
 * logical rectangles and paths and scale them by density themselves.
 */
#include "tools/make_resources/ArtKit.h"

#include "DravoluneFonts.h"

#include <cmath>

namespace art
{
    // Frames are stacked vertically. With w 20, h 10, 3 frames and density 2, the image is 40 × 60
    // pixels. Because the translation is scaled too, frame 2 starts at pixel row 2 × 10 × 2 = 40.
    juce::Image makeStrip (int w, int h, int frames, const FrameDrawer& draw)
    {
        juce::Image image (juce::Image::ARGB, w * density, h * density * frames, true, juce::SoftwareImageType());

        for (int frame = 0; frame < frames; ++frame)
        {
            // Each frame gets a new Graphics, so its transform and its clip to the logical w × h
            // rectangle do not build on the previous frame's.
            juce::Graphics g (image);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.addTransform (juce::AffineTransform::translation (0.0f, (float) (h * frame))
                                .scaled ((float) density));
            g.reduceClipRegion (0, 0, w, h);
            draw (g, frame);
        }

        return image;
    }

    juce::Image makeImage (int w, int h, const std::function<void (juce::Graphics&)>& draw)
    {
        return makeStrip (w, h, 1, [&draw] (juce::Graphics& g, int)
                          { draw (g); });
    }

    //==============================================================================
    namespace
    {
        // The typefaces, made on first use and released before the framework shuts down.
        juce::Typeface::Ptr faces[3];

        // index must be 0, 1 or 2, matching the three rows of data. Each face is created once and
        // then reused from faces.
        juce::Typeface::Ptr face (int index)
        {
            static const std::pair<const char*, int> data[] = {
                {DravoluneFonts::LiberationSansRegular_ttf, DravoluneFonts::LiberationSansRegular_ttfSize},
                {DravoluneFonts::LiberationSansBold_ttf, DravoluneFonts::LiberationSansBold_ttfSize},
                {DravoluneFonts::DSEG14ClassicRegular_ttf, DravoluneFonts::DSEG14ClassicRegular_ttfSize},
            };
            if (faces[index] == nullptr)
                faces[index] = juce::Typeface::createSystemTypefaceFor (data[index].first, (size_t) data[index].second);
            return faces[index];
        }

        juce::Typeface::Ptr sansRegular() { return face (0); }
        juce::Typeface::Ptr sansBold() { return face (1); }
        juce::Typeface::Ptr segmentFace() { return face (2); }

        // The text is laid out at height 100 from the origin. That scale does not matter, because
        // segmentText refits the outline afterwards.
        juce::Path outlineOf (const juce::String& text)
        {
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (juce::Font (segmentFace()).withHeight (100.0f), text, 0.0f, 0.0f);
            juce::Path path;
            glyphs.createPath (path);
            return path;
        }
    } // namespace

    // The pointers are dropped before the typeface cache is cleared, so the cache does not keep
    // the faces alive through faces.
    void releaseTypefaces()
    {
        for (auto& f : faces)
            f = nullptr;
        juce::Typeface::clearTypefaceCache();
    }

    juce::Font sans (float height, bool bold)
    {
        return juce::Font (bold ? sansBold() : sansRegular()).withHeight (height);
    }

    juce::Path segmentText (const juce::String& text, juce::Rectangle<float> box, const juce::String& reference)
    {
        // Scale and position come from the reference string, not the text, so different texts
        // fitted with the same reference share one scale and origin and line up.
        const auto ref = outlineOf (reference).getBounds();
        auto path = outlineOf (text);

        // An empty reference outline would mean dividing by zero, so the text is returned unfitted
        // at height 100.
        if (ref.isEmpty())
            return path;

        // The smaller ratio is used so the reference fits in both directions. A 200 × 100
        // reference in a 40 × 10 box gives min(0.1, 0.2) = 0.1.
        const float scale = juce::jmin (box.getHeight() / ref.getHeight(), box.getWidth() / ref.getWidth());
        // These offsets put the reference's scaled centre on the box's centre.
        const float x = box.getCentreX() - ref.getCentreX() * scale;
        const float y = box.getCentreY() - ref.getCentreY() * scale;
        path.applyTransform (juce::AffineTransform::scale (scale).translated (x, y));
        return path;
    }

    //==============================================================================
    float hashNoise (int x, int y, int seed)
    {
        // The unsigned arithmetic wraps on overflow, so the result depends only on x, y and seed
        // and repeats exactly for the same inputs.
        auto h = (juce::uint32) x * 374761393u + (juce::uint32) y * 668265263u + (juce::uint32) seed * 1442695041u;
        h = (h ^ (h >> 13)) * 1274126177u;
        h ^= h >> 16;
        // The low 24 bits divided by 0xffffff give a value from 0 to 1 inclusive.
        return (float) (h & 0xffffff) / (float) 0xffffff;
    }

    void brushPixels (juce::Image& image, juce::Rectangle<int> drawnArea, juce::Colour base, float amount, int seed)
    {
        // Converts the logical area to pixels and clips it to the image, so out-of-range
        // rectangles write nothing outside the image.
        const auto area = (drawnArea * density).getIntersection (image.getBounds());
        juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

        // Streaks: a slowly drifting brightness per row, smeared along x.
        std::vector<float> rowTone ((size_t) area.getHeight() + 1);
        for (int y = 0; y < area.getHeight(); ++y)
            rowTone[(size_t) y] = (hashNoise (0, y + area.getY(), seed) - 0.5f) * 0.6f + (hashNoise (1, (y + area.getY()) / 3, seed) - 0.5f) * 0.4f;

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            const float row = rowTone[(size_t) (y - area.getY())];
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                // x / 23 keeps this noise constant across runs of 23 pixels, which draws
                // horizontal streaks. The grain term below varies per pixel by ±0.125.
                const float streak = (hashNoise (x / 23, y, seed + 7) - 0.5f) * 0.35f;
                const float grain = (hashNoise (x, y, seed + 3) - 0.5f) * 0.25f;
                const float tone = (row + streak + grain) * amount;
                // A positive tone brightens the base and a negative one darkens it. The pixel is
                // replaced, not blended, so anything drawn there earlier is overwritten.
                auto c = tone >= 0.0f ? base.brighter (tone) : base.darker (-tone);
                data.setPixelColour (x, y, c);
            }
        }
    }

    void cutOut (juce::Image& image, const juce::Path& drawnPath)
    {
        // The path is rasterised into a single-channel mask at density scale, so anti-aliased
        // edges give partial coverage.
        juce::Image mask (juce::Image::SingleChannel, image.getWidth(), image.getHeight(), true, juce::SoftwareImageType());
        {
            juce::Graphics g (mask);
            g.setColour (juce::Colours::white);
            g.fillPath (drawnPath, juce::AffineTransform::scale ((float) density));
        }

        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        juce::Image::BitmapData coverage (mask, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                // Alpha is multiplied by one minus coverage, so fully covered pixels become
                // transparent and edge pixels fade. Uncovered pixels are skipped.
                const float keep = 1.0f - coverage.getPixelColour (x, y).getFloatAlpha();
                if (keep < 1.0f)
                    pixels.setPixelColour (x, y, pixels.getPixelColour (x, y).withMultipliedAlpha (keep));
            }
    }

    void drawSpunMetal (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour base, float angle)
    {
        g.setColour (base);
        // The base disc is drawn first. The sheen wedges and rings are then drawn over it.
        g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre));

        // Anisotropic sheen: wedges brightened by the cosine of twice their angle.
        constexpr int wedges = 72;
        for (int i = 0; i < wedges; ++i)
        {
            const float a0 = juce::MathConstants<float>::twoPi * (float) i / (float) wedges;
            // Each wedge is widened by 0.01 rad so neighbouring wedges overlap and no seam shows.
            const float a1 = a0 + juce::MathConstants<float>::twoPi / (float) wedges + 0.01f;
            // cos(2θ) gives two bright lobes facing each other along angle and two dark lobes
            // across it. Bright wedges reach 0.32 white alpha and dark ones 0.22 black alpha.
            const float shine = std::cos (2.0f * (a0 - angle));
            juce::Path wedge;
            wedge.addPieSegment (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre), a0, a1, 0.0f);
            g.setColour (shine > 0.0f ? juce::Colours::white.withAlpha (0.32f * shine) : juce::Colours::black.withAlpha (-0.22f * shine));
            g.fillPath (wedge);
        }

        // Fine turning rings.
        for (float r = radius * 0.15f; r < radius; r += 0.6f)
        {
            // The hash of the ring radius decides whether each ring, spaced 0.6 units apart from
            // 0.15 of the radius outward, is a light or a dark line.
            const float n = hashNoise ((int) (r * 10.0f), 5, 11);
            g.setColour ((n > 0.5f ? juce::Colours::white : juce::Colours::black).withAlpha (0.06f));
            g.drawEllipse (juce::Rectangle<float> (r * 2.0f, r * 2.0f).withCentre (centre), 0.3f);
        }
    }

    //==============================================================================
    void drawWell (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour fill, float depth)
    {
        // Light lip below and to the right, shadow above.
        g.setColour (juce::Colours::white.withAlpha (0.10f * depth));
        // The light lip is shifted down and the shadow up. The fill drawn over both leaves only
        // thin slivers showing at the edges.
        g.fillRoundedRectangle (r.translated (0.0f, 0.8f).expanded (0.5f), corner + 0.5f);
        g.setColour (juce::Colours::black.withAlpha (0.55f * depth));
        g.fillRoundedRectangle (r.translated (0.0f, -0.6f).expanded (0.4f), corner + 0.4f);
        g.setColour (fill);
        g.fillRoundedRectangle (r, corner);

        juce::Path inner;
        inner.addRoundedRectangle (r, corner);
        g.saveState();
        g.reduceClipRegion (inner);
        // The inner shadow fades over 6 units, or half the height if that is less; a well 8 tall
        // fades over 4.
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.5f * depth), r.getX(), r.getY(),
                                                 juce::Colours::transparentBlack, r.getX(), r.getY() + juce::jmin (6.0f, r.getHeight() * 0.5f), false));
        g.fillRect (r);
        g.restoreState();
    }

    void drawBevel (juce::Graphics& g, juce::Rectangle<float> r, float corner, float strength)
    {
        // The diagonal gradient lights the top-left of the stroke and darkens the bottom-right.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.22f * strength), r.getX(), r.getY(),
                                                 juce::Colours::black.withAlpha (0.45f * strength), r.getRight(), r.getBottom(), false));
        juce::Path edge;
        // Insetting by half the 0.8 stroke width keeps the whole stroke inside r.
        edge.addRoundedRectangle (r.reduced (0.4f), corner);
        g.strokePath (edge, juce::PathStrokeType (0.8f));
    }

    void drawLegend (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r, float height,
                     juce::Justification just, juce::Colour colour, bool bold)
    {
        g.setFont (sans (height, bold));
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        // A copy 0.5 units lower at 55 % black acts as a drop shadow under the legend.
        g.drawText (text, r.translated (0.0f, 0.5f), just, false);
        g.setColour (colour);
        g.drawText (text, r, just, false);
    }

    void drawLed (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, float level)
    {
        const auto body = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);

        // The glow is drawn first, and only when lit, so the body and the lens are painted over
        // it.
        if (level > 0.0f)
            drawGlow (g, centre, radius * 3.2f, colour, 0.55f * level);

        g.setColour (juce::Colours::black.withAlpha (0.7f));
        g.fillEllipse (body.expanded (0.6f));

        const auto dark = colour.withMultipliedBrightness (0.28f).withMultipliedSaturation (0.7f);
        const auto lit = colour.interpolatedWith (juce::Colours::white, 0.25f);
        // level blends both gradient stops from the dark colour toward the lit colour. The
        // gradient is radial from slightly above the centre.
        g.setGradientFill (juce::ColourGradient (dark.interpolatedWith (lit, level).brighter (0.1f), centre.x, centre.y - radius * 0.3f,
                                                 dark.interpolatedWith (colour, level).darker (0.3f), centre.x, centre.y + radius, true));
        g.fillEllipse (body);

        // Lens highlight.
        g.setColour (juce::Colours::white.withAlpha (0.35f + 0.3f * level));
        g.fillEllipse (juce::Rectangle<float> (radius * 0.9f, radius * 0.55f).withCentre (centre.translated (-radius * 0.2f, -radius * 0.45f)));
    }

    void drawShadow (juce::Graphics& g, const juce::Path& path, juce::Point<int> offset, int radius, float alpha)
    {
        juce::DropShadow (juce::Colours::black.withAlpha (alpha), radius, offset).drawForPath (g, path);
    }

    void drawGlow (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, float alpha)
    {
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (alpha), centre.x, centre.y,
                                                 colour.withAlpha (0.0f), centre.x + radius, centre.y, true));
        g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre));
    }

    void drawLcdGlass (juce::Graphics& g, juce::Rectangle<float> r, bool lit)
    {
        const auto base = lit ? Palette::lcdLit : Palette::lcdDark;
        g.setGradientFill (juce::ColourGradient (base.brighter (0.12f), r.getX(), r.getY(),
                                                 base.darker (0.12f), r.getX(), r.getBottom(), false));
        g.fillRect (r);

        g.saveState();
        // The clip, rounded to whole units, keeps the glow, grid, shadow and reflection inside the
        // glass.
        g.reduceClipRegion (r.toNearestInt());
        if (lit)
            drawGlow (g, r.getCentre(), r.getWidth() * 0.6f, juce::Colour (0xffe4f58a), 0.25f);

        // The cell grid of the glass.
        g.setColour (juce::Colours::black.withAlpha (lit ? 0.05f : 0.10f));
        // The grid lines are 0.35 units wide every 1.5 units, and are fainter when the glass is
        // lit.
        for (float x = r.getX() + 1.0f; x < r.getRight(); x += 1.5f)
            g.fillRect (x, r.getY(), 0.35f, r.getHeight());
        for (float y = r.getY() + 1.0f; y < r.getBottom(); y += 1.5f)
            g.fillRect (r.getX(), y, r.getWidth(), 0.35f);

        // Inner shadow of the bezel and a faint reflection.
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.45f), r.getX(), r.getY(),
                                                 juce::Colours::transparentBlack, r.getX(), r.getY() + 3.0f, false));
        g.fillRect (r);
        g.setColour (juce::Colours::white.withAlpha (lit ? 0.10f : 0.05f));
        // The reflection band covers 35 % of the height, starts 2 units down, and is inset 1 unit
        // on each side.
        g.fillRect (r.withHeight (r.getHeight() * 0.35f).translated (0.0f, 2.0f).reduced (1.0f, 0.0f));
        g.restoreState();
    }
} // namespace art
