// The tape deck half of the front panel: nameplate, counter window, locator
// and return-to-zero legends, switch slots, the cassette bay, the transport
// tray and the tape section's knob plate; and the trimmer (service) panel
// that can replace that plate.

#include "tools/make_resources/PanelParts.h"

#include "editor/MainAreaLayout.h"

namespace art
{
    namespace L = MainAreaLayout;

    namespace
    {
        // The tape section's size in drawn pixels. drawTapeKnobPlate and drawTrimmerPanel both use
        // it, so the trimmer picture covers exactly the area of the knob plate it replaces; it
        // also sizes the screw hot spots from trimmerPanelToggle.
        constexpr int trimmerW = 352, trimmerH = 96;    // the tape section's size
        constexpr int switchCapW = 22, switchCapH = 15; // visible part of the switch lever
        constexpr int smallKnob = 40, bigKnob = 58;     // visible knob sizes (SmallKnob, BigKnob)

        // Places a rectangle relative to a section origin plus a layout point, then nudges it by
        // dx, dy. For example, origin (100, 50), p (10, 20), dx -10 and dy -11 give a rectangle
        // starting at (100, 59).
        juce::Rectangle<float> rel (juce::Point<int> origin, juce::Point<int> p, float dx, float dy, float w, float h)
        {
            return {(float) (origin.x + p.x) + dx, (float) (origin.y + p.y) + dy, w, h};
        }

        // Draws at fixed panel coordinates in drawn pixels. The shadow is drawn first so the plate
        // covers its inner part; the bevel comes after the streaks so the edge light stays on top.
        void drawNameplate (juce::Graphics& g)
        {
            const juce::Rectangle<float> plate (598.0f, 36.0f, 340.0f, 62.0f);
            juce::Path outline;
            outline.addRoundedRectangle (plate, 4.0f);
            drawShadow (g, outline, {0, 2}, 4, 0.7f);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xffc9cdd3), 0.0f, plate.getY(), juce::Colour (0xff8e939a), 0.0f, plate.getBottom(), false));
            g.fillPath (outline);
            g.saveState();
            g.reduceClipRegion (outline);
            // Each streak is half a drawn pixel tall, which is one stored row at density 2. y * 2
            // turns it into an integer row index for hashNoise, and that index picks white or
            // black. The 62-pixel plate gets 124 rows.
            for (float y = plate.getY(); y < plate.getBottom(); y += 0.5f)
            {
                g.setColour ((hashNoise ((int) (y * 2.0f), 0, 9) > 0.5f ? juce::Colours::white : juce::Colours::black).withAlpha (0.06f));
                g.fillRect (plate.getX(), y, plate.getWidth(), 0.5f);
            }
            g.restoreState();
            drawBevel (g, plate, 4.0f, 1.3f);

            g.setFont (sans (30.0f, true).withExtraKerningFactor (0.18f));
            // The name is drawn twice: a pale copy 0.8 px lower, then the dark lettering over it,
            // so a thin highlight shows under each letter.
            g.setColour (juce::Colours::white.withAlpha (0.5f));
            g.drawText ("DRAVOLUNE", plate.withTrimmedBottom (16.0f).translated (0.0f, 0.8f), juce::Justification::centred, false);
            g.setColour (juce::Colour (0xff1e2024));
            g.drawText ("DRAVOLUNE", plate.withTrimmedBottom (16.0f), juce::Justification::centred, false);
            g.setFont (sans (7.5f, true).withExtraKerningFactor (0.3f));
            g.drawText ("FOUR TRACK CASSETTE SAMPLER", plate.withTrimmedTop (44.0f).withTrimmedBottom (6.0f), juce::Justification::centred, false);
            g.setColour (Palette::ledRed);
            // Two short red rules sit 40 px in from each side, at the subtitle's height, flanking
            // the subtitle.
            g.fillRect (plate.getX() + 40.0f, plate.getY() + 46.0f, 50.0f, 1.2f);
            g.fillRect (plate.getRight() - 90.0f, plate.getY() + 46.0f, 50.0f, 1.2f);

            panel::drawPanelScrew (g, {plate.getX() + 9.0f, plate.getCentreY()});
            panel::drawPanelScrew (g, {plate.getRight() - 9.0f, plate.getCentreY()});

            // An engraved line of the deck's features and the power lamp.
            const float y = plate.getBottom() + 30.0f;
            // A dark 0.7 px line with a faint light line directly under it reads as an engraved
            // groove 30 px below the plate.
            g.setColour (juce::Colours::black.withAlpha (0.6f));
            g.fillRect (plate.getX(), y, plate.getWidth(), 0.7f);
            g.setColour (juce::Colours::white.withAlpha (0.12f));
            g.fillRect (plate.getX(), y + 0.7f, plate.getWidth(), 0.5f);
            drawLegend (g, juce::CharPointer_UTF8 ("4 TRACKS  \xc2\xb7  VARIABLE SPEED  \xc2\xb7  3 LOCATORS  \xc2\xb7  TAPE EDITOR"),
                        {plate.getX(), y + 5.0f, plate.getWidth(), 9.0f}, 6.5f, juce::Justification::centred, Palette::legendDim);
            // The power lamp is always drawn fully lit, since it is baked into the static panel.
            drawLed (g, {plate.getRight() - 10.0f, y + 38.0f}, 2.6f, Palette::ledGreen, 1.0f);
            drawLegend (g, "POWER", {plate.getRight() - 60.0f, y + 34.0f, 44.0f, 8.0f}, 6.0f, juce::Justification::centredRight);
        }

        void drawCounterAndLocators (juce::Graphics& g)
        {
            // The window reaches 5 px past the counter on each side and starts 4 px above it. The
            // well is drawn 2 px larger than the window, so a rim of it shows around the glass.
            const auto c = L::tapeCounter.toFloat();
            const juce::Rectangle<float> window (c.x - 5.0f, c.y - 4.0f, (float) L::tapeCounterWidth + 10.0f, 36.0f);
            drawWell (g, window.expanded (2.0f), 4.0f, juce::Colour (0xff141517));
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff071513), 0.0f, window.getY(), juce::Colour (0xff030606), 0.0f, window.getBottom(), false));
            g.fillRoundedRectangle (window, 3.0f);
            g.setColour (juce::Colours::white.withAlpha (0.05f));
            // A faint reflection covering the top 40 % of the glass, inset so it stays inside the
            // rounded corners.
            g.fillRoundedRectangle (window.withHeight (window.getHeight() * 0.4f).reduced (2.0f, 1.0f), 2.0f);
            drawLegend (g, "TAPE POSITION", {window.getX(), window.getY() - 11.0f, 100.0f, 8.0f}, 6.0f, juce::Justification::centredLeft, Palette::legendDim);

            const auto rtz = L::rtzButton.toFloat();
            drawLegend (g, "RETURN TO ZERO", {rtz.x - 8.0f, rtz.y - 11.0f, 56.0f, 8.0f}, 5.5f);
            const auto loc = L::locatorButton[0].toFloat();
            drawLegend (g, "LOCATE", {loc.x, loc.y - 11.0f, 72.0f, 8.0f}, 6.0f);

            const auto key = L::retrigButton.toFloat();
            drawLegend (g, "RETURN TO ZERO", {key.x, key.y - 10.0f, 72.0f, 8.0f}, 5.5f);
        }

        // Positions are listed from top to bottom. Each tick's height comes from the lever value
        // that position stands for. With three positions, i = 0, 1 and 2 give values 1, 0.5 and 0,
        // so the ticks sit at p.y + 7.5, p.y + travel / 2 + 7.5 and p.y + travel + 7.5. The step
        // divides by the number of positions minus one, so at least two positions are needed.
        void drawSwitch (juce::Graphics& g, juce::Point<int> at, const char* title, juce::StringArray positions)
        {
            const auto p = at.toFloat();
            const float travel = (float) L::switchTravel;
            drawLegend (g, title, {p.x - 4.0f, p.y - 11.0f, 30.0f, 8.0f}, 6.0f);
            // The slot spans the lever's whole travel plus the cap height, with a 1.5 px margin
            // all round.
            drawWell (g, {p.x - 1.5f, p.y - 1.5f, switchCapW + 3.0f, travel + switchCapH + 3.0f}, 2.5f, juce::Colour (0xff070708));
            for (int i = 0; i < positions.size(); ++i)
            {
                // Top position first: value 1 puts the lever at the top.
                const float value = 1.0f - (float) i / (float) (positions.size() - 1);
                const float y = p.y + travel * (1.0f - value) + switchCapH * 0.5f;
                g.setColour (Palette::legendDim);
                g.fillRect (p.x + switchCapW + 2.5f, y - 0.3f, 2.5f, 0.6f);
                drawLegend (g, positions[i], {p.x + switchCapW + 6.0f, y - 3.5f, 40.0f, 7.0f}, 5.5f, juce::Justification::centredLeft);
            }
        }

        void drawCassetteBay (juce::Graphics& g)
        {
            const auto lid = L::cassetteLid.toFloat();
            // The bay starts 4 px outside the lid's layout position at a fixed 254 x 160, so the
            // well frames the lid.
            const juce::Rectangle<float> bay (lid.x - 4.0f, lid.y - 4.0f, 254.0f, 160.0f);
            drawWell (g, bay, 6.0f, juce::Colour (0xff0b0b0c), 1.4f);

            // The cavity: a dark mould, lit a little from above.
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1a1b1d), bay.getX(), bay.getY(), juce::Colour (0xff050506), bay.getX(), bay.getBottom(), false));
            g.fillRoundedRectangle (bay.reduced (3.0f), 5.0f);
        }

        void drawTransportTray (juce::Graphics& g)
        {
            // The tray runs from 6 px left of the first transport key to 39 px past the left edge
            // of the seventh. It therefore reads indexes 0 and 6 of transportX.
            const float left = (float) L::transportX[0] - 6.0f, right = (float) L::transportX[6] + 39.0f;
            const juce::Rectangle<float> tray (left, (float) L::transportY - 4.0f, right - left, 44.0f);
            drawWell (g, tray, 4.0f, juce::Colour (0xff0d0e10), 1.2f);
        }
    } // namespace

    namespace panel
    {
        // The Tape layout points are relative to tapeControls, which is why every legend goes
        // through rel with that origin. Small-knob legends sit 11 px above each knob and are 10 px
        // wider than the knob on each side. The speed legend sits just below the big knob.
        void drawTapeKnobPlate (juce::Graphics& g)
        {
            const auto o = L::tapeControls;
            const juce::Rectangle<float> plate ((float) o.x, (float) o.y, (float) trimmerW, (float) trimmerH);
            drawWell (g, plate.reduced (1.0f), 4.0f, Palette::strip.withAlpha (0.9f), 0.8f);
            drawLegend (g, "TAPE", {plate.getX() + 22.0f, plate.getY() + 3.0f, 40.0f, 8.0f}, 6.5f, juce::Justification::centredLeft, Palette::legendDim);

            struct Knob
            {
                juce::Point<int> place;
                const char* legend;
            };
            const Knob small[] = {{L::Tape::noiseKnob, "NOISE"}, {L::Tape::dropoutsKnob, "DROPOUTS"}, {L::Tape::wobbleKnob, "WOBBLE"}, {L::Tape::tapeLagKnob, "TAPE LAG"}};
            for (const auto& k : small)
                drawLegend (g, k.legend, rel (o, k.place, -10.0f, -11.0f, smallKnob + 20.0f, 8.0f), 6.5f);
            drawLegend (g, "TAPE SPEED", rel (o, L::Tape::tapeSpeedKnob, -6.0f, bigKnob + 1.0f, bigKnob + 12.0f, 8.0f), 6.5f);

            // The service screws sit over the corner hot spots that open the trimmer panel.
            for (int i = 0; i < 4; ++i)
                drawPanelScrew (g, L::Tape::trimmerPanelToggle (i, trimmerW, trimmerH).toFloat().getCentre(), 2.4f);
        }

        // Parts are painted in this order; where they overlap, later ones cover earlier ones.
        void drawDeckSection (juce::Graphics& g)
        {
            drawNameplate (g);
            drawCounterAndLocators (g);
            drawSwitch (g, L::barsSwitch, "BARS", {"1", "2", "4"});
            drawSwitch (g, L::tapeTypeSwitch, "TAPE", {"NORMAL", "CHROME"});
            drawCassetteBay (g);
            drawTransportTray (g);
            drawTapeKnobPlate (g);
        }
    } // namespace panel

    // Draws a separate picture the size of the tape section, with its own origin at the plate's
    // top-left. brushPixels writes the stored pixels before the Graphics context exists, so
    // everything drawn afterwards lands on the brushed base. The scale transform then lets the
    // rest be drawn in drawn pixels.
    juce::Image drawTrimmerPanel()
    {
        juce::Image image (juce::Image::ARGB, trimmerW * density, trimmerH * density, true, juce::SoftwareImageType());
        brushPixels (image, {0, 0, trimmerW, trimmerH}, juce::Colour (0xff2c3744), 0.3f, 53);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) density));

        const juce::Rectangle<float> plate (0.0f, 0.0f, (float) trimmerW, (float) trimmerH);
        drawBevel (g, plate.reduced (0.5f), 4.0f, 1.4f);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.drawRoundedRectangle (plate.reduced (0.3f), 4.0f, 0.6f);

        // A zero origin: the Tape points are already relative to the section, which is this
        // image's top-left.
        const juce::Point<int> o;
        namespace T = L::Tape;

        // Wells under the potentiometers (28 px) and trimmers (22 px).
        for (auto p : {T::noiseTrimmer, T::dropoutsTrimmer, T::wobbleTrimmer, T::tapeLagTrimmer, T::tapeSpeedTrimmer})
            drawWell (g, rel (o, p, 0.5f, 0.5f, 27.0f, 27.0f), 13.5f, juce::Colour (0xff111418), 0.7f);
        for (auto p : {T::wowTrimmer, T::flutterTrimmer, T::driftTrimmer, T::wowFrequencyTrimmer, T::flutterFrequencyTrimmer})
            drawWell (g, rel (o, p, 1.0f, 1.0f, 20.0f, 20.0f), 3.0f, juce::Colour (0xff111418), 0.7f);

        struct Legend
        {
            juce::Point<int> place;
            float dx, dy, w;
            const char* text;
        };
        const Legend legends[] = {{T::noiseTrimmer, -8.0f, 30.0f, 44.0f, "NOISE"},
                                  {T::dropoutsTrimmer, -10.0f, 30.0f, 48.0f, "DROPOUTS"},
                                  {T::wobbleTrimmer, -4.0f, -11.0f, 36.0f, "WOBBLE"},
                                  {T::tapeLagTrimmer, -8.0f, 30.0f, 44.0f, "TAPE LAG"},
                                  {T::tapeSpeedTrimmer, -8.0f, 30.0f, 44.0f, "SPEED"},
                                  {T::flutterTrimmer, -9.0f, -11.0f, 40.0f, "FLUTTER"},
                                  {T::wowTrimmer, -9.0f, -11.0f, 40.0f, "WOW"},
                                  {T::driftTrimmer, 24.0f, 7.0f, 30.0f, "DRIFT"}};
        // Only a legend pushed more than 20 px to the right (DRIFT, at 24) is left-aligned, so it
        // starts beside its trimmer. The others are centred above or below theirs.
        for (const auto& l : legends)
            drawLegend (g, l.text, rel (o, l.place, l.dx, l.dy, l.w, 8.0f), 6.0f,
                        l.dx > 20.0f ? juce::Justification::centredLeft : juce::Justification::centred);

        drawLegend (g, "SERVICE", {22.0f, 3.0f, 60.0f, 8.0f}, 6.0f, juce::Justification::centredLeft, Palette::legendDim);
        for (int i = 0; i < 4; ++i)
            panel::drawPanelScrew (g, (L::Tape::trimmerPanelToggle (i, trimmerW, trimmerH) - L::tapeControls).toFloat().getCentre(), 2.4f);
        return image;
    }
} // namespace art
