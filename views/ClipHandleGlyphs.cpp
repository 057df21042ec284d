/*
 * Paints the clip handle glyphs as vector paths. The edge glyphs are drawn twice, first as a wider
 * green outline and then as a thinner translucent black core on top. d mirrors the x offsets, so
 * the same shapes point one way at the clip's start (d = -1) and the other way at its end (d =
 * +1). drawEdge stacks three rows at fixed y bands: resize around 10 to 19, loop trim 26 to 40 and
 * the repitch grip 46 to 58.
 */
#include "ClipHandleGlyphs.h"

namespace
{
    const juce::Colour green (0xFF64A45B);
    const juce::Colour ink = juce::Colours::black.withAlpha (0.7f);

    // A rounded path ending in a triangular head; the green outline is the 3.4 px stroke of the
    // path plus the head and its 2 px stroke, and the black core is the 1.4 px stroke plus the
    // head.
    void drawResize (juce::Graphics& g, float x, float d)
    {
        juce::Path arrow;
        arrow.startNewSubPath (x + 5 * d, 14);
        arrow.lineTo (x + 5 * d, 12);
        arrow.cubicTo (x + 5 * d, 10.9f, x + 5.9f * d, 10, x + 7 * d, 10);
        arrow.lineTo (x + 12 * d, 10);
        arrow.cubicTo (x + 13.1f * d, 10, x + 14 * d, 10.9f, x + 14 * d, 12);
        arrow.lineTo (x + 14 * d, 14);
        arrow.cubicTo (x + 14 * d, 15.1f, x + 13.1f * d, 16, x + 12 * d, 16);
        arrow.lineTo (x + 11 * d, 16);

        juce::Path head;
        head.addTriangle (x + 5.5f * d, 16, x + 11 * d, 13, x + 11 * d, 19);

        // Butt caps keep each stroke from running past the ends of its path.
        const auto stroke = [] (float width)
        { return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::butt); };

        juce::Path outline;
        stroke (3.4f).createStrokedPath (outline, arrow);
        outline.addPath (head);
        juce::Path headOutline;
        stroke (2.0f).createStrokedPath (headOutline, head);
        g.setColour (green);
        g.fillPath (outline);
        g.fillPath (headOutline);

        juce::Path inner;
        stroke (1.4f).createStrokedPath (inner, arrow);
        inner.addPath (head);
        g.setColour (ink);
        g.fillPath (inner);
    }

    void drawLoopTrim (juce::Graphics& g, float x, float d)
    {
        juce::Path triangle;
        // A triangle that points toward a vertical bar at x + 4.5 * d; the black bar (27..39) sits
        // inside its green outline (26..40).
        triangle.addTriangle (x + 12 * d, 29, x + 12 * d, 37, x + 4.5f * d, 33);

        g.setColour (green);
        g.fillPath (triangle);
        g.strokePath (triangle, juce::PathStrokeType (2.0f));
        g.drawLine (x + 4.5f * d, 26, x + 4.5f * d, 40, 3.0f);

        g.setColour (ink);
        g.fillPath (triangle);
        g.drawLine (x + 4.5f * d, 27, x + 4.5f * d, 39, 1.0f);
    }

    void drawRepitchGrip (juce::Graphics& g, float x, float d)
    {
        for (int i = 1; i <= 3; ++i)
        {
            // The grip does not scale by d; it picks an offset instead. At the start three lines
            // fall at x - 12, x - 9 and x - 6, and at the end at x + 6, x + 9 and x + 12.
            const float xs = d < 0 ? x - 15 + 3.0f * (float) i : x + 3 + 3.0f * (float) i;
            g.setColour (green);
            g.drawLine (xs, 46, xs, 58, 3.0f);
            g.setColour (ink);
            // The core is a one-pixel line at the truncated x, one pixel shorter at each end than
            // the green line.
            g.drawVerticalLine ((int) xs, 47, 57);
        }
    }
} // namespace

void ClipHandleGlyphs::drawFade (juce::Graphics& g, float x, bool fadeIn)
{
    juce::Path triangle;

    // Both triangles are 9 px wide and span y 4..12; the fade in hangs right of x and the fade out
    // left of it.
    if (fadeIn)
        triangle.addTriangle (x, 4, x + 9, 4, x, 12);
    else
        triangle.addTriangle (x - 9, 4, x, 4, x, 12);

    // Unlike the edge glyphs, this one is a black fill inside a 1 px green border.
    g.setColour (ink);
    g.fillPath (triangle);
    g.setColour (green);
    g.strokePath (triangle, juce::PathStrokeType (1.0f));
}

void ClipHandleGlyphs::drawEdge (juce::Graphics& g, float x, int side, bool loopHandles)
{
    // Any negative side counts as the clip's start.
    const float d = side < 0 ? -1.0f : 1.0f;
    drawResize (g, x, d);

    if (loopHandles)
        drawLoopTrim (g, x, d);

    drawRepitchGrip (g, x, d);
}
