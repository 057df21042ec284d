// The front panel picture: brushed graphite faceplate with the four channel
// strips, the master section and the delay and reverb sections. The tape deck
// half is DeckArt.cpp. Every well, slot and legend is placed from the main
// area's layout so the widgets land on them.

#include "tools/make_resources/PanelParts.h"

#include "editor/MainAreaLayout.h"

namespace art
{
    namespace L = MainAreaLayout;

    namespace panel
    {
        namespace
        {
            // The cap sizes centre each fader slot under its cap and put the top of the travel at
            // the cap's centre. The widget's cap must keep these sizes for the slot to line up.
            constexpr int capW = 34, capH = 36; // fader caps (FaderArt)
            constexpr int trackKnob = 42;       // visible size of a strip knob (50 - 8)
            constexpr int fxKnob = 43;          // visible size of an effect knob (52 - 9)

            // This turns strip-local layout offsets into panel coordinates by adding the strip's
            // origin.
            juce::Rectangle<float> at (juce::Point<int> origin, float dx, float dy, float w, float h)
            {
                return {(float) origin.x + dx, (float) origin.y + dy, w, h};
            }

            // The bracket is a vertical line with 3-unit ticks pointing left at both ends. Its
            // legend is rotated a quarter turn about a point 5 units right of the line at
            // mid-height, so it reads top to bottom beside the bracket.
            void drawBracket (juce::Graphics& g, float x, float top, float bottom, const juce::String& text)
            {
                g.setColour (Palette::legendDim.withAlpha (0.8f));
                g.fillRect (x, top, 0.7f, bottom - top);
                g.fillRect (x - 3.0f, top, 3.0f, 0.7f);
                g.fillRect (x - 3.0f, bottom - 0.7f, 3.0f, 0.7f);

                // The rotation is bracketed by save and restore, so it cannot leak into later
                // drawing. The 60x8 legend box is centred on the rotation point, so after turning
                // it spans 60 units vertically.
                g.saveState();
                const float mid = (top + bottom) * 0.5f;
                g.addTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi, x + 5.0f, mid));
                drawLegend (g, text, {x + 5.0f - 30.0f, mid - 4.0f, 60.0f, 8.0f}, 6.0f, juce::Justification::centred, Palette::legendDim);
                g.restoreState();
            }
        } // namespace

        void drawPanelScrew (juce::Graphics& g, juce::Point<float> centre, float radius)
        {
            const auto head = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);
            g.setColour (juce::Colours::black.withAlpha (0.6f));
            g.fillEllipse (head.expanded (0.6f).translated (0.0f, 0.4f));
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xffd9dde2), head.getX(), head.getY(),
                                                     juce::Colour (0xff5d6168), head.getRight(), head.getBottom(), false));
            g.fillEllipse (head);
            g.setColour (juce::Colour (0xff26282c));
            const auto slot = juce::Line<float> (centre.translated (-radius * 0.75f, -radius * 0.3f), centre.translated (radius * 0.75f, radius * 0.3f));
            g.drawLine (slot, radius * 0.35f);
        }

        // fader is the cap's top-left at the top of its travel. The slot is 4 wide and reaches 5
        // units past both ends of the travel, so the cap's centre never passes its ends.
        void drawFaderSlot (juce::Graphics& g, juce::Point<int> fader, bool ticksLeft, bool ticksRight)
        {
            const float cx = (float) fader.x + capW * 0.5f;
            const float top = (float) fader.y + capH * 0.5f; // cap centre at the top of its travel
            const float travel = (float) L::levelFaderTravel;

            drawWell (g, {cx - 2.0f, top - 5.0f, 4.0f, travel + 10.0f}, 2.0f, juce::Colour (0xff050506));

            // There are eleven ticks, including both ends. The ticks at 0, 5 and 10 are longer (4
            // against 2.5). Each tick sits 0.5 outside the cap's edge on the side or sides asked
            // for.
            for (int i = 0; i <= 10; ++i)
            {
                const float y = top + travel * (float) i / 10.0f;
                const float len = i % 5 == 0 ? 4.0f : 2.5f;
                g.setColour (Palette::legendDim);
                if (ticksLeft)
                    g.fillRect ((float) fader.x - len - 0.5f, y - 0.3f, len, 0.6f);
                if (ticksRight)
                    g.fillRect ((float) fader.x + capW + 0.5f, y - 0.3f, len, 0.6f);
            }

            // The unity mark, where the level reads 0 dB.
            const float unity = top + travel * (1.0f - 0.7079449892f);
            g.setColour (Palette::amber);
            if (ticksLeft)
                g.fillRect ((float) fader.x - 4.5f, unity - 0.5f, 4.0f, 1.0f);
            if (ticksRight)
                g.fillRect ((float) fader.x + capW + 0.5f, unity - 0.5f, 4.0f, 1.0f);
        }

        // Every segment is drawn faint at 13% alpha, bottom-up, with segment 0 lowest and 7 units
        // between segment tops. For 15 segments the stack is 14 * 7 + 4 = 102 high. With amberFrom
        // 11 and redFrom 14 that gives 11 green, 3 amber and 1 red. Extra columns step right by
        // columnOffset.
        void drawMeterWell (juce::Graphics& g, juce::Rectangle<float> well, juce::Point<int> firstColumn, int columns, int columnOffset,
                            int segments, int amberFrom, int redFrom, int segmentWidth)
        {
            constexpr int pitch = 7, segmentHeight = 4;
            drawWell (g, well, 1.5f, juce::Colour (0xff060607));
            const int height = (segments - 1) * pitch + segmentHeight;
            for (int column = 0; column < columns; ++column)
                for (int i = 0; i < segments; ++i)
                {
                    const auto colour = i >= redFrom ? juce::Colour (0xffff250f) : i >= amberFrom ? juce::Colour (0xffffb516)
                                                                                                  : juce::Colour (0xff64d64a);
                    g.setColour (colour.withAlpha (0.13f));
                    g.fillRect ((float) (firstColumn.x + column * columnOffset), (float) (firstColumn.y + height - segmentHeight - i * pitch),
                                (float) segmentWidth, (float) segmentHeight);
                }
        }

        void drawTrackStrip (juce::Graphics& g, int trackNumber)
        {
            // The integer origin feeds at(), so every strip-local offset below is added to this
            // strip's top-left.
            const auto bounds = L::trackPanelBounds (trackNumber).toFloat();
            const auto origin = bounds.getTopLeft().toInt();

            // The strip: a recessed graphite panel with a darker header.
            drawWell (g, bounds.reduced (2.0f, 0.0f).withTrimmedTop (3.0f).withTrimmedBottom (2.0f), 4.0f, Palette::strip.withAlpha (0.92f), 0.8f);
            g.setColour (juce::Colours::black.withAlpha (0.35f));
            // A translucent black box darkens the top 49 units as the strip's header.
            g.fillRoundedRectangle (at (origin, 3.0f, 4.0f, 106.0f, 49.0f), 3.0f);

            // Track number badge between the input selector and the arm key.
            const auto badge = at (origin, 42.0f, 11.0f, 21.0f, 20.0f);
            g.setColour (juce::Colours::black.withAlpha (0.5f));
            g.fillEllipse (badge);
            g.setColour (Palette::legendDim.withAlpha (0.7f));
            g.drawEllipse (badge.reduced (0.5f), 0.7f);
            // The track number is written inside the circular badge.
            drawLegend (g, juce::String (trackNumber), badge, 12.0f);

            // Sample name window.
            const auto name = L::Track::nameDisplay().toFloat() + bounds.getTopLeft();
            // The name window is layered as a black surround enlarged by 1.5, then the LCD glass,
            // then a bevel on the surround.
            g.setColour (juce::Colours::black);
            g.fillRoundedRectangle (name.expanded (1.5f), 2.0f);
            drawLcdGlass (g, name, true);
            drawBevel (g, name.expanded (1.5f), 2.0f, 0.8f);

            // Knob legends at the left, group brackets at the right.
            struct Knob
            {
                juce::Point<int> place;
                const char* legend;
            };
            // Each legend box runs from x = 1 to 2 units left of its knob and is right-justified,
            // so the word ends just before the knob. It is centred on the knob's height using
            // trackKnob.
            const Knob knobs[] = {{L::Track::driveKnob, "DRIVE"}, {L::Track::highEqKnob, "HIGH"}, {L::Track::lowEqKnob, "LOW"}, {L::Track::delaySendKnob, "DELAY"}, {L::Track::reverbSendKnob, "REVERB"}, {L::Track::panKnob, "PAN"}};
            for (const auto& knob : knobs)
                drawLegend (g, knob.legend, at (origin, 1.0f, (float) knob.place.y + trackKnob * 0.5f - 4.0f, (float) knob.place.x - 2.0f, 8.0f),
                            6.5f, juce::Justification::centredRight);

            // This returns a knob's centre height in strip-local units from its top-left and the
            // visible knob size.
            auto centreY = [] (juce::Point<int> knob)
            { return (float) knob.y + trackKnob * 0.5f; };
            // Each bracket sits 84 units into the strip and spans from 12 above the upper knob's
            // centre to 12 below the lower one's.
            drawBracket (g, bounds.getX() + 84.0f, centreY (L::Track::highEqKnob) - 12.0f, centreY (L::Track::lowEqKnob) + 12.0f, "EQ");
            drawBracket (g, bounds.getX() + 84.0f, centreY (L::Track::delaySendKnob) - 12.0f, centreY (L::Track::reverbSendKnob) + 12.0f, "SENDS");
            // L and R flank the pan knob at strip offsets 78 and 92, level with its centre.
            drawLegend (g, "L", at (origin, 78.0f, centreY (L::Track::panKnob) - 4.0f, 8.0f, 8.0f), 6.0f, juce::Justification::centred, Palette::legendDim);
            drawLegend (g, "R", at (origin, 92.0f, centreY (L::Track::panKnob) - 4.0f, 8.0f, 8.0f), 6.0f, juce::Justification::centred, Palette::legendDim);

            // Drive light's chrome ring.
            const auto drive = L::Track::driveMeter().toFloat() + bounds.getTopLeft();
            g.setColour (juce::Colours::black);
            g.fillEllipse (drive.expanded (1.5f));
            // The chrome ring is a 1-wide gradient ring, light at top-left and dark at
            // bottom-right, over a black disc 1.5 larger than the light.
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xffdfe3e8), drive.getX(), drive.getY(), juce::Colour (0xff4a4e54), drive.getRight(), drive.getBottom(), false));
            g.drawEllipse (drive.expanded (1.0f), 1.0f);

            // Level fader and meter.
            drawFaderSlot (g, origin + L::Track::levelFader, true, false);
            // The well is 104 high, 2 more than the 102-high stack of 15 segments. The single
            // column's 9-wide segments start at the level meter's place.
            drawMeterWell (g, at (origin, (float) L::Track::ledShine.x, (float) L::Track::ledShine.y, 11.0f, 104.0f),
                           origin + L::Track::levelMeter, 1, 0, 15, 11, 14, 9);
            drawLegend (g, "LEVEL", at (origin, 4.0f, 530.0f, 100.0f, 10.0f), 6.5f, juce::Justification::centred, Palette::legendDim);
        }

        void drawMasterSection (juce::Graphics& g)
        {
            // The master well uses fixed panel coordinates rather than a layout value.
            const juce::Rectangle<float> well (474.0f, 350.0f, 102.0f, 198.0f);
            drawWell (g, well, 4.0f, Palette::strip.withAlpha (0.92f), 0.8f);

            drawFaderSlot (g, L::masterFader, true, false);
            const auto meter = L::mainMeter;
            // The master meter has two columns 12 apart. A 23-wide well covers both 9-wide columns
            // plus 2 spare.
            drawMeterWell (g, {(float) L::mainMeterShineLeft.x, (float) L::mainMeterShineLeft.y, 23.0f, 104.0f}, meter, 2, 12, 15, 11, 14, 9);
            drawLegend (g, "L", {(float) meter.x, (float) meter.y - 12.0f, 9.0f, 8.0f}, 6.0f);
            drawLegend (g, "R", {(float) meter.x + 12.0f, (float) meter.y - 12.0f, 9.0f, 8.0f}, 6.0f);
            drawLegend (g, "MASTER", {well.getX(), 530.0f, well.getWidth(), 10.0f}, 7.0f);

            // A perforated grille above the master section.
            const juce::Rectangle<float> grille (480.0f, 16.0f, 90.0f, 318.0f);
            drawWell (g, grille, 4.0f, juce::Colour (0xff18191b), 0.8f);
            // The holes lie on a 4-unit grid, and every other row is shifted 2 units to stagger
            // them. The first row is at y = 20, so (int)(20 / 4) = 5 is odd and that row is
            // shifted. Each hole is a 2.2-wide black disc with a faint highlight low in it.
            for (float y = grille.getY() + 4.0f; y < grille.getBottom() - 3.0f; y += 4.0f)
                for (float x = grille.getX() + 4.0f + (((int) (y / 4.0f)) % 2 == 0 ? 0.0f : 2.0f); x < grille.getRight() - 3.0f; x += 4.0f)
                {
                    g.setColour (juce::Colours::black);
                    g.fillEllipse (x - 1.1f, y - 1.1f, 2.2f, 2.2f);
                    g.setColour (juce::Colours::white.withAlpha (0.07f));
                    g.fillEllipse (x - 1.1f, y + 0.6f, 2.2f, 0.8f);
                }
        }

        void drawEffectsSections (juce::Graphics& g)
        {
            struct Section
            {
                juce::Rectangle<float> well;
                juce::Point<int> onButton, meter, shine;
                const char* title;
            };
            // Delay and reverb each get a well, a title 27 units below the on button, and a meter
            // of 6 segments: 4 green, 1 amber and 1 red, 39 high in a 43-high well.
            const Section sections[] = {{{4.0f, 557.0f, 462.0f, 90.0f}, L::delayOnButton, L::delayMeter, L::delayMeterShine, "DELAY"},
                                        {{472.0f, 557.0f, 474.0f, 90.0f}, L::reverbOnButton, L::reverbMeter, L::reverbMeterShine, "REVERB"}};
            for (const auto& s : sections)
            {
                drawWell (g, s.well, 5.0f, Palette::strip.withAlpha (0.85f), 0.8f);
                drawLegend (g, s.title, {(float) s.onButton.x - 6.0f, (float) s.onButton.y + 27.0f, 36.0f, 9.0f}, 7.0f);
                drawMeterWell (g, {(float) s.shine.x, (float) s.shine.y, 12.0f, 43.0f}, s.meter, 1, 0, 6, 4, 5, 8);
            }

            struct Knob
            {
                juce::Point<int> place;
                const char* legend;
            };
            const Knob knobs[] = {{L::delayTimeKnob, "TIME"}, {L::delayFeedbackKnob, "FEEDBACK"}, {L::delayTiltKnob, "TILT"}, {L::delayLevelKnob, "LEVEL"}, {L::reverbPredelayKnob, "PRE-DELAY"}, {L::reverbDecayKnob, "DECAY"}, {L::reverbCutoffKnob, "CUTOFF"}, {L::reverbTiltKnob, "TILT"}, {L::reverbLevelKnob, "LEVEL"}};
            // Each legend box starts 10 units left of its knob, is 20 wider than the knob and sits
            // 3 below it, so centred text lands under the knob's middle.
            for (const auto& knob : knobs)
                drawLegend (g, knob.legend, {(float) knob.place.x - 10.0f, (float) knob.place.y + fxKnob + 3.0f, fxKnob + 20.0f, 9.0f}, 6.5f);

            drawDelayWindow (g, L::delayDisplayDark.toFloat(), true);
        }
    } // namespace panel

    namespace
    {
        juce::Image drawPanel()
        {
            // The plate is made at stored size and brushed in pixels. After the scale below, every
            // section draws in layout units.
            juce::Image image (juce::Image::ARGB, L::width * density, L::height * density, true, juce::SoftwareImageType());
            brushPixels (image, {0, 0, L::width, L::height}, Palette::panel, 0.35f, 19);

            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale ((float) density));

            // Light falls from the top: a soft gradient over the whole plate.
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.05f), 0.0f, 0.0f,
                                                     juce::Colours::black.withAlpha (0.18f), 0.0f, (float) L::height, false));
            g.fillAll();

            // Tracks are numbered from 1 up to trackPanelCount, the numbering trackPanelBounds and
            // the badges use.
            for (int track = 1; track <= L::trackPanelCount; ++track)
                panel::drawTrackStrip (g, track);
            panel::drawMasterSection (g);
            panel::drawDeckSection (g);
            panel::drawEffectsSections (g);

            // The bevel goes around the whole plate with square corners, last, so nothing covers
            // it.
            drawBevel (g, juce::Rectangle<float> ((float) L::width, (float) L::height), 0.0f, 1.0f);
            return image;
        }
    } // namespace

    // Both pictures are single-frame entries.
    void addPanelImages (Entries& out)
    {
        out.push_back ({"Panel.png", drawPanel(), 1});
        out.push_back ({"TrimmerPanel.png", drawTrimmerPanel(), 1});
    }
} // namespace art
