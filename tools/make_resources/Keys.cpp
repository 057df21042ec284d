/*
 * Draws the push keys declared in the header. drawKey paints one key in one state, textLegend
 * builds a legend drawer that writes centred lines of text, and keyStrip passes each frame index
 * to drawKey, clipped to the frame minus its trim margins. The frame index picks the state:
 * keyPressed lowers and darkens the cap, while keyOn and keyAlternate light the lamp and legend,
 * the alternate using its own light colour. All looks come in through KeyLook, and the functions
 * share no state.
 */
#include "tools/make_resources/Keys.h"

namespace art
{
    void drawKey (juce::Graphics& g, juce::Rectangle<float> area, int frame, const KeyLook& look, const LegendDrawer& legend)
    {
        // Frame values other than the four named ones are neither pressed nor lit, so they draw
        // like keyOff.
        const bool pressed = frame == keyPressed;
        const bool lit = frame == keyOn || frame == keyAlternate;
        const auto light = frame == keyAlternate ? look.alternateLight : look.light;

        // The key's well in the panel and the cap above it.
        g.setColour (juce::Colours::black.withAlpha (0.75f));
        g.fillRoundedRectangle (area, look.corner + 0.5f);

        // The cap is inset 0.8. A pressed cap loses 1 pixel at the top, so it sits lower;
        // otherwise it loses 1 at the bottom, leaving the dark well showing beneath it as depth.
        auto cap = area.reduced (0.8f);
        cap = pressed ? cap.withTrimmedTop (1.0f) : cap.withTrimmedBottom (1.0f);

        juce::Path capPath;
        capPath.addRoundedRectangle (cap, look.corner);
        const auto face = pressed ? look.face.darker (0.35f) : look.face;
        // A pressed face is darker and has a weaker highlight at the top of its gradient (0.1
        // instead of 0.45).
        g.setGradientFill (juce::ColourGradient (face.brighter (pressed ? 0.1f : 0.45f), cap.getX(), cap.getY(),
                                                 face.darker (0.45f), cap.getX(), cap.getBottom(), false));
        g.fillPath (capPath);

        // The slightly dished top face.
        auto top = cap.reduced (1.0f, 1.0f).withTrimmedBottom (pressed ? 0.2f : 0.8f);
        g.setGradientFill (juce::ColourGradient (face.brighter (0.18f), top.getX(), top.getY(),
                                                 face.darker (0.1f), top.getX(), top.getBottom(), false));
        g.fillRoundedRectangle (top, juce::jmax (0.5f, look.corner - 1.0f));

        auto legendArea = top;
        if (look.lamp)
        {
            // The lamp takes the smaller of 3 pixels and 20% of the face height; removeFromTop
            // also shrinks top, so the legend area below excludes it. For example, a 20-high face
            // gives 3 and a 10-high face gives 2. The lamp is inset 18% of the width on each side.
            const auto lamp = top.removeFromTop (juce::jmin (3.0f, top.getHeight() * 0.2f)).reduced (top.getWidth() * 0.18f, 0.6f);
            legendArea = top;
            g.setColour (juce::Colours::black.withAlpha (0.8f));
            g.fillRoundedRectangle (lamp.expanded (0.4f), 0.8f);
            if (lit)
            {
                drawGlow (g, lamp.getCentre(), lamp.getWidth() * 0.9f, light, 0.45f);
                g.setGradientFill (juce::ColourGradient (light.interpolatedWith (juce::Colours::white, 0.5f), lamp.getCentreX(), lamp.getCentreY(),
                                                         light, lamp.getX(), lamp.getCentreY(), true));
            }
            else
            {
                g.setColour (light.withMultipliedBrightness (0.25f).withMultipliedSaturation (0.6f));
            }
            g.fillRoundedRectangle (lamp, 0.6f);
        }

        // A lit legend takes a whitened version of the light. A dark legend uses look.ink, dimmed
        // to 80% when the key is pressed.
        const auto ink = lit ? light.interpolatedWith (juce::Colours::white, 0.35f) : look.ink.withMultipliedBrightness (pressed ? 0.8f : 1.0f);
        if (legend != nullptr)
        {
            if (lit)
            {
                // When lit, the legend is first drawn in the pure light colour at 40% opacity as a
                // glow under the main pass. saveState and restoreState keep that opacity from
                // carrying over into the main pass.
                g.saveState();
                g.setOpacity (0.4f);
                legend (g, legendArea.translated (0.0f, 0.0f), light, 1.0f);
                g.restoreState();
            }
            legend (g, legendArea, ink, lit ? 1.0f : 0.0f);
        }

        // The bevel strength drops from 1.0 to 0.5 when the key is pressed, as the lowered cap
        // catches less edge light.
        drawBevel (g, cap, look.corner, pressed ? 0.5f : 1.0f);
    }

    LegendDrawer textLegend (const juce::String& text, float height)
    {
        // This drawer ignores its fourth parameter, so lit changes only the ink it is given. The
        // lines form a block of line count times 1.05 times height, centred vertically in the
        // face. For example, two lines at height 10 make a block 21 tall with rows 10.5 each.
        return [text, height] (juce::Graphics& g, juce::Rectangle<float> face, juce::Colour ink, float)
        {
            g.setFont (sans (height, true));
            g.setColour (ink);
            const auto lines = juce::StringArray::fromLines (text);
            const float lineHeight = height * 1.05f;
            auto area = face.withSizeKeepingCentre (face.getWidth(), lineHeight * (float) lines.size());
            for (const auto& line : lines)
                g.drawText (line, area.removeFromTop (lineHeight), juce::Justification::centred, false);
        };
    }

    juce::Image keyStrip (int w, int h, int trimX, int trimY, int frames, const KeyLook& look, const LegendDrawer& legend)
    {
        return makeStrip (w, h, frames, [=] (juce::Graphics& g, int frame)
                          {
            // The key fills the area (w minus trimX) by (h minus trimY) at the frame's top left,
            // inset 0.3. The clip stops the shadows and glows from spilling into the margins.
            g.reduceClipRegion (0, 0, w - trimX, h - trimY); // the margins stay clear
            drawKey (g, juce::Rectangle<float> ((float) (w - trimX), (float) (h - trimY)).reduced (0.3f), frame, look, legend); });
    }
} // namespace art
