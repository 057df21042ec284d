// Cassette reels: the wound tape pack with its white hub, drive teeth and the
// deck's spindle, turning through a full revolution (144 sharp frames), and a
// motion-blurred strip of 24 frames of the same size for winding.

#include "tools/make_resources/ArtKit.h"

#include <cmath>

namespace art
{
    namespace
    {
        constexpr int reelSize = 85;
        constexpr float packRadius = 31.0f;
        constexpr float hubRadius = 11.0f;
        const juce::Point<float> centre (reelSize * 0.5f, reelSize * 0.5f);

        juce::Point<float> polar (float radius, float angle)
        {
            return {centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle)};
        }

        juce::Rectangle<float> circle (float radius)
        {
            return juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);
        }

        /** The wound tape: dark brown layers with a satin sheen. */
        void drawPack (juce::Graphics& g)
        {
            g.setColour (juce::Colour (0xff2c1f18));
            g.fillEllipse (circle (packRadius));
            for (float r = hubRadius + 1.0f; r < packRadius; r += 0.7f)
            {
                const float n = hashNoise ((int) (r * 10.0f), 17, 3);
                g.setColour (juce::Colour (0xff5a4030).withAlpha (0.10f + 0.25f * n));
                g.drawEllipse (circle (r), 0.35f);
            }

            // Satin sheen of the pack's face, fixed to the light.
            juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.0f), centre.x - packRadius, centre.y - packRadius,
                                        juce::Colours::white.withAlpha (0.0f), centre.x + packRadius, centre.y + packRadius, false);
            sheen.addColour (0.4, juce::Colours::white.withAlpha (0.10f));
            sheen.addColour (0.5, juce::Colours::white.withAlpha (0.02f));
            g.setGradientFill (sheen);
            g.fillEllipse (circle (packRadius));

            g.setColour (juce::Colour (0xff7a5a44).withAlpha (0.8f));
            g.drawEllipse (circle (packRadius - 0.3f), 0.6f);
        }

        /** Marks on the pack that turn with it (splice and layer edges). */
        void drawPackMarks (juce::Graphics& g, float angle, float alpha)
        {
            for (int i = 0; i < 5; ++i)
            {
                const float a = angle + (float) i * 1.37f;
                const float r = hubRadius + 3.0f + (float) i * 3.3f;
                juce::Path arc;
                arc.addCentredArc (centre.x, centre.y, r, r, 0.0f, a, a + 0.5f + 0.1f * (float) i, true);
                g.setColour (juce::Colour (0xffa07a5c).withAlpha (alpha * 0.5f));
                g.strokePath (arc, juce::PathStrokeType (0.5f));
            }
        }

        /** The hub ring without its teeth (the same at every angle). */
        void drawHubRing (juce::Graphics& g)
        {
            g.setColour (juce::Colours::black.withAlpha (0.5f));
            g.fillEllipse (circle (hubRadius + 0.8f));
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff3f0e8), centre.x, centre.y - hubRadius,
                                                     juce::Colour (0xffb8b3a8), centre.x, centre.y + hubRadius, false));
            g.fillEllipse (circle (hubRadius));
            g.setColour (juce::Colour (0xff17181a));
            g.fillEllipse (circle (6.6f));
        }

        /** The parts that show the rotation: spindle spokes, drive teeth and the tape clip. */
        void drawHubDetail (juce::Graphics& g, float angle, float alpha)
        {
            // The deck's spindle: a chrome star in the hub's bore.
            for (int i = 0; i < 3; ++i)
            {
                const float a = angle + juce::MathConstants<float>::twoPi * (float) i / 3.0f;
                g.setColour (juce::Colour (0xffc9ced6).withAlpha (alpha));
                g.drawLine (juce::Line<float> (centre, polar (5.4f, a)), 1.6f);
            }
            g.setColour (juce::Colour (0xff8a9099).withAlpha (alpha));
            g.fillEllipse (circle (1.8f));

            // Six drive teeth reaching into the bore.
            for (int i = 0; i < 6; ++i)
            {
                const float a = angle + 0.26f + juce::MathConstants<float>::twoPi * (float) i / 6.0f;
                juce::Path tooth;
                tooth.addTriangle (polar (6.9f, a - 0.22f), polar (6.9f, a + 0.22f), polar (5.0f, a));
                g.setColour (juce::Colour (0xffe4e0d6).withAlpha (alpha));
                g.fillPath (tooth);
            }

            // The clip that holds the tape's end, and two moulding marks.
            juce::Path clip;
            clip.addRectangle (-1.6f, -hubRadius + 0.2f, 3.2f, 2.6f);
            g.setColour (juce::Colour (0xff4a4640).withAlpha (alpha));
            g.fillPath (clip, juce::AffineTransform::rotation (angle).translated (centre));
            for (float offset : {2.1f, 4.2f})
            {
                g.setColour (juce::Colour (0xff8f8a80).withAlpha (alpha));
                g.fillEllipse (juce::Rectangle<float> (1.2f, 1.2f).withCentre (polar (8.7f, angle + offset)));
            }
        }
    } // namespace

    void addReelImages (Entries& out)
    {
        constexpr int sharpFrames = 144, blurFrames = 24;
        const float turn = juce::MathConstants<float>::twoPi;

        out.push_back ({"Wheels_144frames.png", makeStrip (reelSize, reelSize, sharpFrames, [&] (juce::Graphics& g, int frame)
                                                           {
                             const float angle = turn * (float) frame / (float) sharpFrames;
                             drawPack (g);
                             drawPackMarks (g, angle, 1.0f);
                             drawHubRing (g);
                             drawHubDetail (g, angle, 1.0f); }),
                        sharpFrames});

        // Blurred frames smear the turning parts over the angle one frame covers.
        out.push_back ({"WheelsBlur_24.png", makeStrip (reelSize, reelSize, blurFrames, [&] (juce::Graphics& g, int frame)
                                                        {
                             const float angle = turn * (float) frame / (float) blurFrames;
                             const float span = turn / (float) blurFrames * 1.6f;
                             constexpr int copies = 10;
                             drawPack (g);
                             for (int i = 0; i < copies; ++i)
                                 drawPackMarks (g, angle + span * (float) i / copies, 0.22f);
                             drawHubRing (g);
                             for (int i = 0; i < copies; ++i)
                                 drawHubDetail (g, angle + span * (float) i / copies, 0.2f); }),
                        blurFrames});
    }
} // namespace art
