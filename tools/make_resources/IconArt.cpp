// The application's icon: a cassette seen from the front, its label with a
// red stripe, the window with the two reels' hubs, on a transparent ground.
// The window and the desktop's menu show it (the set-up installs it as the
// desktop entry's icon).

#include "tools/make_resources/ArtKit.h"

#include <cmath>

namespace art
{
    namespace
    {
        // The icon is 128 pixels square, and it is drawn into a single frame.
        constexpr int iconSize = 128;

        // Each layer of the hub is centred on centre: a 30-wide disc, a 15-wide disc over it, a
        // 7-wide hole, then six dots 2.4 wide at radius 5.5 around the hole.
        void drawHub (juce::Graphics& g, juce::Point<float> centre)
        {
            g.setColour (juce::Colour (0xff2c1f18));
            g.fillEllipse (juce::Rectangle<float> (30.0f, 30.0f).withCentre (centre));
            g.setColour (juce::Colour (0xffeeeae0));
            g.fillEllipse (juce::Rectangle<float> (15.0f, 15.0f).withCentre (centre));

            // Six drive teeth around the spindle hole.
            g.setColour (juce::Colour (0xff2a2c30));
            g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (centre));
            for (int i = 0; i < 6; ++i)
            {
                // The angle steps 60 degrees per tooth. Using sin for x and minus cos for y puts
                // tooth 0 straight above the centre and goes clockwise on screen. For example,
                // tooth 1 uses a = pi/3 and lands about 4.76 right of and 2.75 above the centre.
                const float a = (float) i * juce::MathConstants<float>::twoPi / 6.0f;
                const juce::Point<float> tip (centre.x + 5.5f * std::sin (a), centre.y - 5.5f * std::cos (a));
                g.fillEllipse (juce::Rectangle<float> (2.4f, 2.4f).withCentre (tip));
            }
        }
    } // namespace

    void addIconImages (Entries& entries)
    {
        entries.push_back ({"AppIcon.png", makeImage (iconSize, iconSize, [] (juce::Graphics& g)
                                                      {
                                                          // The shell spans x from 6 to 122 and y from 24 to
                                                          // 104, so it is centred across the 128-pixel width.
                                                          const juce::Rectangle<float> body (6.0f, 24.0f, 116.0f, 80.0f);
                                                          juce::Path shell;
                                                          shell.addRoundedRectangle (body, 7.0f);
                                                          // The shadow is drawn before the shell fill so that
                                                          // the shell covers its inner part.
                                                          drawShadow (g, shell, {0, 2}, 4, 0.5f);

                                                          g.setColour (juce::Colour (0xff34373c));
                                                          g.fillPath (shell);
                                                          drawBevel (g, body, 7.0f, 1.0f);

                                                          // The label, with its stripe.
                                                          const auto label = body.reduced (9.0f, 7.0f).withTrimmedBottom (17.0f);
                                                          g.setColour (juce::Colour (0xffe9e2cf));
                                                          g.fillRoundedRectangle (label, 3.0f);
                                                          g.setColour (Palette::ledRed);
                                                          // The stripe is the label's top 7 rows moved 6 down,
                                                          // so it covers y from 37 to 44 across the label's
                                                          // full width, with square ends.
                                                          g.fillRect (label.withHeight (7.0f).translated (0.0f, 6.0f));

                                                          // The window, with the two hubs.
                                                          const auto window = juce::Rectangle<float> (64.0f, 22.0f).withCentre (label.getCentre().translated (0.0f, 8.0f));
                                                          drawWell (g, window, 4.0f, juce::Colour (0xff1b1d20));
                                                          // The hubs sit 12 in from each end of the window, at
                                                          // x = 44 and x = 84. Their 30-wide discs are taller
                                                          // than the 22-high window, so they reach past its
                                                          // top and bottom edges.
                                                          drawHub (g, {window.getX() + 12.0f, window.getCentreY()});
                                                          drawHub (g, {window.getRight() - 12.0f, window.getCentreY()});

                                                          // The head opening along the bottom edge.
                                                          juce::Path foot;
                                                          foot.startNewSubPath (body.getX() + 24.0f, body.getBottom());
                                                          foot.lineTo (body.getX() + 30.0f, body.getBottom() - 12.0f);
                                                          foot.lineTo (body.getRight() - 30.0f, body.getBottom() - 12.0f);
                                                          foot.lineTo (body.getRight() - 24.0f, body.getBottom());
                                                          foot.closeSubPath();
                                                          g.setColour (juce::Colour (0xff2a2c30));
                                                          g.fillPath (foot); }),
                            1});
    }
} // namespace art
