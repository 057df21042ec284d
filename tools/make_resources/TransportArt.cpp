// The deck's transport keys: tall aluminium keys with engraved symbols and a
// lamp that lights while the transport is in the key's state.

#include "tools/make_resources/Keys.h"

namespace art
{
    namespace
    {
        using Symbol = std::function<void (juce::Path&, juce::Rectangle<float>)>;

        // Fills r with a triangle whose base is one vertical side of r. Its tip sits at the
        // vertical centre of the opposite side: the right edge when pointsRight is true, the left
        // edge otherwise.
        void triangle (juce::Path& p, juce::Rectangle<float> r, bool pointsRight)
        {
            if (pointsRight)
                p.addTriangle (r.getX(), r.getY(), r.getX(), r.getBottom(), r.getRight(), r.getCentreY());
            else
                p.addTriangle (r.getRight(), r.getY(), r.getRight(), r.getBottom(), r.getX(), r.getCentreY());
        }

        // Returns the drawer keyStrip uses for the key's legend. The face, less 3 pixels at the
        // sides and 2 at top and bottom, gives up a 7-pixel strip at its bottom for the caption.
        // The symbol is built in a box at most 12 by 10, centred in what remains.
        LegendDrawer symbolLegend (Symbol symbol, const juce::String& caption, juce::Colour symbolColour)
        {
            return [symbol, caption, symbolColour] (juce::Graphics& g, juce::Rectangle<float> face, juce::Colour ink, float lit)
            {
                auto area = face.reduced (3.0f, 2.0f);
                const auto text = area.removeFromBottom (7.0f);
                juce::Path p;
                symbol (p, area.withSizeKeepingCentre (juce::jmin (12.0f, area.getWidth()), juce::jmin (10.0f, area.getHeight())));
                // A lit value below 0.5 counts as unlit. Only then is a white copy drawn half a
                // pixel lower, so it shows as a lip under the symbol.
                if (lit < 0.5f)
                {
                    // Engraved: a light lip under the dark symbol.
                    g.setColour (juce::Colours::white.withAlpha (0.35f));
                    g.fillPath (p, juce::AffineTransform::translation (0.0f, 0.5f));
                }
                // An unlit key with a symbol colour shows that colour. A lit key, or one with the
                // default colour (which is transparent), draws the symbol in ink like the caption.
                g.setColour (lit < 0.5f && !symbolColour.isTransparent() ? symbolColour : ink);
                g.fillPath (p);
                g.setColour (ink);
                g.setFont (sans (5.5f, true));
                g.drawText (caption, text, juce::Justification::centred, false);
            };
        }

        // All transport keys share the same face, ink and corner. They differ only in lamp colour,
        // symbol, caption and optional symbol colour.
        juce::Image transportKey (juce::Colour light, Symbol symbol, const juce::String& caption, juce::Colour symbolColour = {})
        {
            KeyLook look;
            look.face = juce::Colour (0xff9ba1a9);
            look.ink = juce::Colour (0xff1d1f23);
            look.light = light;
            look.corner = 2.5f;
            // The 3 passed here matches the trailing 3 of each entry in addTransportImages and the
            // three-frame listing of these names in getArtworkEntries.
            return keyStrip (33, 36, 0, 0, 3, look, symbolLegend (std::move (symbol), caption, symbolColour));
        }
    } // namespace

    void addTransportImages (Entries& out)
    {
        // PLAY lights green, REC red, and the other five keys amber.
        const auto green = Palette::ledGreen, amber = Palette::amber, red = Palette::ledRed;

        out.push_back ({"TransportPlay.png", transportKey (
                                                 green, [] (juce::Path& p, juce::Rectangle<float> r)
                                                 { triangle (p, r.withSizeKeepingCentre (9.0f, 10.0f), true); },
                                                 "PLAY"),
                        3});
        out.push_back ({"TransportStop.png", transportKey (
                                                 amber, [] (juce::Path& p, juce::Rectangle<float> r)
                                                 { p.addRectangle (r.withSizeKeepingCentre (8.5f, 8.5f)); },
                                                 "STOP"),
                        3});
        out.push_back ({"TransportAuto.png", transportKey (
                                                 amber, [] (juce::Path& p, juce::Rectangle<float> r)
                                                 {
                            // Inside a 12 by 8 box, AUTO draws a 6-wide right-pointing triangle,
                            // then a 5-pixel square centred in the 5 pixels right of x 7, leaving
                            // a 1-pixel gap.
                            const auto c = r.withSizeKeepingCentre (12.0f, 8.0f);
                            triangle (p, c.withWidth (6.0f), true);
                            p.addRectangle (c.withTrimmedLeft (7.0f).withSizeKeepingCentre (5.0f, 5.0f)); },
                                                 "AUTO"),
                        3});
        out.push_back ({"TransportRW.png", transportKey (
                                               amber, [] (juce::Path& p, juce::Rectangle<float> r)
                                               {
                            // Two 6-wide left-pointing triangles side by side fill the 12-pixel
                            // box.
                            const auto c = r.withSizeKeepingCentre (12.0f, 8.0f);
                            triangle (p, c.withWidth (6.0f), false);
                            triangle (p, c.withTrimmedLeft (6.0f), false); },
                                               "REW"),
                        3});
        out.push_back ({"TransportFFW.png", transportKey (
                                                amber, [] (juce::Path& p, juce::Rectangle<float> r)
                                                {
                            // The same two triangles as rewind, pointing right.
                            const auto c = r.withSizeKeepingCentre (12.0f, 8.0f);
                            triangle (p, c.withWidth (6.0f), true);
                            triangle (p, c.withTrimmedLeft (6.0f), true); },
                                                "F.FWD"),
                        3});
        out.push_back ({"TransportRev.png", transportKey (
                                                amber, [] (juce::Path& p, juce::Rectangle<float> r)
                                                {
                            // Draws a 7-wide left-pointing triangle, then a 2-pixel bar as tall as
                            // the 9-pixel box, centred in the box's last 3.5 pixels.
                            const auto c = r.withSizeKeepingCentre (12.0f, 9.0f);
                            triangle (p, c.withWidth (7.0f), false);
                            p.addRectangle (c.withTrimmedLeft (8.5f).withSizeKeepingCentre (2.0f, 9.0f)); },
                                                "REV"),
                        3});
        // A 9-pixel disc. REC alone passes a symbol colour, so only its symbol is coloured while
        // the key is unlit.
        out.push_back ({"TransportRec.png", transportKey (
                                                red, [] (juce::Path& p, juce::Rectangle<float> r)
                                                { p.addEllipse (r.withSizeKeepingCentre (9.0f, 9.0f)); },
                                                "REC", juce::Colour (0xffc0281c)),
                        3});
    }
} // namespace art
