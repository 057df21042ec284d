// Rotary knobs: 127-frame strips that turn the knob and sweep a lit arc from
// the start of the range (or from the top, for centred controls) to the value.
// Each knob sits in the top-left of its frame; the transparent margin on the
// right and at the bottom matches the frame the MIDI-learn overlay draws.

#include "tools/make_resources/ArtKit.h"

#include <cmath>

namespace art
{
    namespace
    {
        // 127 frames give one frame per position, from frame 0 to frame 126.
        constexpr int knobFrames = 127;
        // The knob travels twice this sweep, 1.5 pi or 270 degrees. Angle 0 points straight up.
        constexpr float sweep = juce::MathConstants<float>::pi * 0.75f; // +-135 degrees

        enum class Cap
        {
            chrome,
            anodised,
            plastic
        };

        // frameW and frameH give the frame size, and trimX and trimY give the clear margin on the
        // right and at the bottom. centred makes the lit arc grow from the top instead of from the
        // start of the range.
        struct KnobStyle
        {
            int frameW, frameH, trimX, trimY;
            Cap cap;
            juce::Colour capColour;
            juce::Colour light;
            bool centred;
        };

        // Frame 0 maps to minus sweep and frame 126 to plus sweep. Frame 63 maps to exactly 0,
        // since 63/126 is 0.5. Each step turns by 1.5 pi / 126.
        float angleFor (int frame) { return -sweep + 2.0f * sweep * (float) frame / (float) (knobFrames - 1); }

        void drawArc (juce::Graphics& g, juce::Point<float> c, float radius, float from, float to, float width, juce::Colour colour)
        {
            juce::Path arc;
            // As in juce::Path, the arc's angles are measured clockwise from 12 o'clock, the same
            // frame polar uses. This keeps arcs, ticks and pointers lined up.
            arc.addCentredArc (c.x, c.y, radius, radius, 0.0f, from, to, true);
            g.setColour (colour);
            g.strokePath (arc, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        // Angle 0 points up and positive angles turn clockwise on screen, because y grows
        // downward.
        juce::Point<float> polar (juce::Point<float> c, float radius, float angle)
        {
            return {c.x + radius * std::sin (angle), c.y - radius * std::cos (angle)};
        }

        void drawLitRing (juce::Graphics& g, juce::Point<float> c, float radius, float width, float angle, juce::Colour light, bool centred)
        {
            // The dark track with a light lower lip.
            drawArc (g, c.translated (0.0f, 0.4f), radius, -sweep, sweep, width + 0.8f, juce::Colours::white.withAlpha (0.08f));
            drawArc (g, c, radius, -sweep, sweep, width + 0.6f, juce::Colour (0xff0b0c0e));

            // A centred knob lights from the top toward the value on either side. lo and hi order
            // the ends, so the arc always runs from the smaller angle to the larger.
            const float from = centred ? 0.0f : -sweep;
            const float lo = juce::jmin (from, angle), hi = juce::jmax (from, angle);

            // Unlit segments of the scale.
            for (int i = 0; i <= 20; ++i)
            {
                const float a = -sweep + 2.0f * sweep * (float) i / 20.0f;
                drawArc (g, c, radius, a - 0.015f, a + 0.015f, width * 0.7f, light.withMultipliedBrightness (0.25f).withAlpha (0.7f));
            }

            // A near-zero arc is skipped. This happens for a plain knob at frame 0 and for a
            // centred knob at frame 63; the tip is still drawn in both cases.
            if (hi - lo > 0.001f)
            {
                // Three passes build the lit arc: a wide faint halo, the solid arc, then a thin
                // whitish core.
                drawArc (g, c, radius, lo, hi, width * 2.6f, light.withAlpha (0.18f));
                drawArc (g, c, radius, lo, hi, width * 0.9f, light);
                drawArc (g, c, radius, lo, hi, width * 0.35f, light.interpolatedWith (juce::Colours::white, 0.55f));
            }

            // The bright tip at the value.
            const auto tip = polar (c, radius, angle);
            drawGlow (g, tip, width * 2.2f, light, 0.7f);
            g.setColour (light.interpolatedWith (juce::Colours::white, 0.6f));
            g.fillEllipse (juce::Rectangle<float> (width * 1.1f, width * 1.1f).withCentre (tip));
        }

        void drawKnobBody (juce::Graphics& g, juce::Point<float> c, float radius, float angle, const KnobStyle& style)
        {
            juce::Path body;
            body.addEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (c));
            // The shadow's blur is 35% of the radius, but never less than 2.
            drawShadow (g, body, {0, 2}, juce::jmax (2, (int) (radius * 0.35f)), 0.75f);

            // Knurled black skirt, turning with the knob.
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3d42), c.x, c.y - radius,
                                                     juce::Colour (0xff0e0f11), c.x, c.y + radius, false));
            g.fillPath (body);
            constexpr int ridges = 40;
            // Each of the 40 ridges is offset by angle, so the ridges turn with the knob.
            // Lightness depends on the absolute direction, so the brightest ridges stay on the
            // side near minus 0.6 radians (upper left) in every frame.
            for (int i = 0; i < ridges; ++i)
            {
                const float a = angle + juce::MathConstants<float>::twoPi * (float) i / (float) ridges;
                const float lightness = 0.5f + 0.5f * std::cos (a + 0.6f);
                g.setColour (juce::Colours::white.withAlpha (0.05f + 0.22f * lightness));
                g.drawLine (juce::Line<float> (polar (c, radius * 0.80f, a), polar (c, radius * 0.98f, a)), 0.45f);
            }

            // The cap.
            const float capRadius = radius * 0.76f;
            const auto capArea = juce::Rectangle<float> (capRadius * 2.0f, capRadius * 2.0f).withCentre (c);
            g.setColour (juce::Colours::black.withAlpha (0.6f));
            g.fillEllipse (capArea.expanded (0.7f));

            switch (style.cap)
            {
                case Cap::chrome:
                    // Chrome and anodised caps share the spun-metal look; an anodised cap adds a
                    // 35% wash of its colour over it.
                    drawSpunMetal (g, c, capRadius, style.capColour, -0.5f);
                    break;
                case Cap::anodised:
                    drawSpunMetal (g, c, capRadius, style.capColour, -0.5f);
                    g.setColour (style.capColour.withAlpha (0.35f));
                    g.fillEllipse (capArea);
                    break;
                case Cap::plastic:
                    g.setGradientFill (juce::ColourGradient (style.capColour.brighter (0.3f), c.x - capRadius * 0.4f, c.y - capRadius * 0.5f,
                                                             style.capColour.darker (0.35f), c.x + capRadius * 0.5f, c.y + capRadius, true));
                    g.fillEllipse (capArea);
                    break;
            }

            // Rim light at the top of the cap, shade at the bottom.
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.55f), c.x, c.y - capRadius,
                                                     juce::Colours::black.withAlpha (0.45f), c.x, c.y + capRadius, false));
            g.drawEllipse (capArea.reduced (0.3f), 0.6f);

            // Pointer line.
            const bool darkPointer = style.capColour.getPerceivedBrightness() > 0.6f;
            // The pointer runs from 28% of the cap radius out to 93% of the knob radius, past the
            // cap onto the skirt. Its shadow is wider (0.16 r + 0.5) and starts 0.3 further in.
            const auto from = polar (c, capRadius * 0.28f, angle), to = polar (c, radius * 0.93f, angle);
            g.setColour (juce::Colours::black.withAlpha (0.5f));
            g.drawLine (juce::Line<float> (from, to).withShortenedStart (-0.3f), radius * 0.16f + 0.5f);
            g.setColour (darkPointer ? juce::Colour (0xff15161a) : juce::Colour (0xfff4f4ef));
            g.drawLine (juce::Line<float> (from, to), radius * 0.13f);
        }

        juce::Image drawKnob (const KnobStyle& style)
        {
            return makeStrip (style.frameW, style.frameH, knobFrames, [&style] (juce::Graphics& g, int frame)
                              {
                // The knob is centred in the frame minus its trim. For BigKnob, the visible area
                // is 58 by 58, so the ring width is 2.61 and the ring radius is 29 minus 3.393,
                // which is 25.607. The body radius is then 25.607 minus 6.264, which is 19.343.
                const auto visible = juce::Rectangle<float> ((float) (style.frameW - style.trimX), (float) (style.frameH - style.trimY));
                g.reduceClipRegion (visible.toNearestInt()); // the margins stay clear
                const float size = juce::jmin (visible.getWidth(), visible.getHeight());
                const auto c = visible.getCentre();
                const float ringWidth = juce::jmax (1.4f, size * 0.045f);
                const float ringRadius = size * 0.5f - ringWidth * 1.3f;
                const float angle = angleFor (frame);

                drawLitRing (g, c, ringRadius, ringWidth, angle, style.light, style.centred);
                drawKnobBody (g, c, ringRadius - ringWidth * 2.4f, angle, style); });
        }

        /** A small panel potentiometer for the service panel: black shaft cap, white mark, lit dots. */
        juce::Image drawPotentiometer()
        {
            // The potentiometer is 28 pixels square with no trim margin. Its 11 scale dots at
            // radius 12.6 replace the lit ring.
            constexpr int size = 28;
            return makeStrip (size, size, knobFrames, [] (juce::Graphics& g, int frame)
                              {
                const juce::Point<float> c (size * 0.5f, size * 0.5f);
                const float angle = angleFor (frame);

                for (int i = 0; i <= 10; ++i)
                {
                    const float a = -sweep + 2.0f * sweep * (float) i / 10.0f;
                    // The 0.001 tolerance keeps a dot lit when its angle equals the value. For
                    // example, frame 0 lights the first dot, and frame 63 (angle 0) lights dots 0
                    // to 5.
                    const bool lit = a <= angle + 0.001f;
                    g.setColour (lit ? Palette::amber : Palette::amber.withMultipliedBrightness (0.25f));
                    g.fillEllipse (juce::Rectangle<float> (1.5f, 1.5f).withCentre (polar (c, 12.6f, a)));
                }
                drawGlow (g, polar (c, 12.6f, angle), 2.8f, Palette::amber, 0.6f);

                // drawKnobBody reads only cap and capColour from the style, so the other fields
                // have no effect here.
                KnobStyle style { size, size, 0, 0, Cap::chrome, juce::Colour (0xff9aa0a8), Palette::amber, false };
                drawKnobBody (g, c, 9.6f, angle, style); });
        }

        /** A blue ceramic trim pot with a slotted rotor and a lit mark. */
        juce::Image drawTrimmer()
        {
            // The trim pot is 22 pixels square. A lit arc at radius 9.8 always runs from the start
            // of the range to the value.
            constexpr int size = 22;
            return makeStrip (size, size, knobFrames, [] (juce::Graphics& g, int frame)
                              {
                const juce::Point<float> c (size * 0.5f, size * 0.5f);
                const float angle = angleFor (frame);

                drawArc (g, c, 9.8f, -sweep, sweep, 1.4f, juce::Colour (0xff0b0c0e));
                drawArc (g, c, 9.8f, -sweep, angle, 0.9f, Palette::vfd);
                drawGlow (g, polar (c, 9.8f, angle), 2.6f, Palette::vfd, 0.7f);

                const auto bodyArea = juce::Rectangle<float> (15.0f, 15.0f).withCentre (c);
                juce::Path body;
                body.addRoundedRectangle (bodyArea, 2.0f);
                drawShadow (g, body, { 0, 1 }, 2, 0.7f);
                g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3f74b8), bodyArea.getX(), bodyArea.getY(),
                                                         juce::Colour (0xff1c3a66), bodyArea.getRight(), bodyArea.getBottom(), false));
                g.fillPath (body);
                drawBevel (g, bodyArea, 2.0f, 0.8f);

                // Rotor: a white disc with a slot, turning.
                const auto rotor = juce::Rectangle<float> (10.0f, 10.0f).withCentre (c);
                g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff2f0ea), c.x, rotor.getY(),
                                                         juce::Colour (0xffb9b6ad), c.x, rotor.getBottom(), false));
                g.fillEllipse (rotor);
                const auto a = polar (c, 4.2f, angle), b = polar (c, -4.2f, angle);
                g.setColour (juce::Colour (0xff2a2a2a));
                g.drawLine (juce::Line<float> (a, b), 1.3f);
                // The lit mark sits 3.6 out along the slot, on the pointing side.
                g.setColour (Palette::vfd.darker (0.2f));
                g.fillEllipse (juce::Rectangle<float> (1.6f, 1.6f).withCentre (polar (c, 3.6f, angle))); });
        }
    } // namespace

    void addKnobImages (Entries& out)
    {
        const juce::Colour silver (0xffaeb3ba);

        struct Named
        {
            const char* name;
            KnobStyle style;
        };

        // All entries use the frame sizes and trims listed here. BigKnob and WhiteKnob are
        // centred, so their arcs grow from the top; the rest grow from the start of the range.
        const Named knobs[] = {
            {"BigKnob_127frames.png", {64, 62, 6, 4, Cap::chrome, silver, Palette::amber, true}},
            {"SmallKnob_127frames.png", {45, 44, 5, 4, Cap::chrome, silver, Palette::amber, false}},
            {"YellowFXKnob_127frames.png", {52, 52, 9, 9, Cap::anodised, juce::Colour (0xffd9b21c), juce::Colour (0xffffd84a), false}},
            {"OrangeFXKnob_127frames.png", {52, 52, 9, 9, Cap::anodised, juce::Colour (0xffd8661c), juce::Colour (0xffff9a3c), false}},
            {"GreenFXKnob_127frames.png", {52, 52, 9, 9, Cap::anodised, juce::Colour (0xff3d9a45), juce::Colour (0xff72e866), false}},
            {"BlueFXKnob_127frames.png", {52, 52, 9, 9, Cap::anodised, juce::Colour (0xff2f6fb8), juce::Colour (0xff5cc0ff), false}},
            {"RedKnob_127frames.png", {50, 50, 8, 8, Cap::anodised, juce::Colour (0xffb8322a), juce::Colour (0xffff5a44), false}},
            {"BlueKnob_127frames.png", {50, 50, 8, 8, Cap::anodised, juce::Colour (0xff2f6fb8), juce::Colour (0xff5cc0ff), false}},
            {"WhiteKnob_127frames.png", {50, 50, 8, 8, Cap::plastic, juce::Colour (0xffe9e7e0), juce::Colour (0xffcfeaff), true}},
        };

        // Every knob strip, the potentiometer and the trimmer are registered with knobFrames
        // frames.
        for (const auto& knob : knobs)
            out.push_back ({knob.name, drawKnob (knob.style), knobFrames});

        out.push_back ({"Potentiometer.png", drawPotentiometer(), knobFrames});
        out.push_back ({"Trimmer.png", drawTrimmer(), knobFrames});
    }
} // namespace art
