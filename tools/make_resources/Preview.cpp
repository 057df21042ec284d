// The review picture at the top of the contact sheet: the menu bar and the
// front panel with every control placed as the main area places it, at the
// stored density, so the pictures can be judged together.

#include "tools/make_resources/Preview.h"

#include "editor/MainAreaLayout.h"

namespace art
{
    namespace
    {
        namespace L = MainAreaLayout;

        // Draws named pictures from the entries at main-area positions, shifted down by top and
        // scaled by density; one Composer is made for each vertical offset, and all of them draw
        // through the caller's Graphics.
        struct Composer
        {
            // Both references are borrowed, so the entries and the Graphics must outlive the
            // Composer, which is only used inside composeDeckPreview.
            const Entries& entries;
            juce::Graphics& g;
            // Main-area pixels added to every y before scaling: 0 for the menu bar, menuHeight for
            // the panel, so that layout coordinates land below the bar.
            int top;

            // A linear search that returns the first entry with that name, or nullptr when none
            // matches.
            const Entry* find (const juce::String& name) const
            {
                for (const auto& e : entries)
                    if (e.name == name)
                        return &e;
                return nullptr;
            }

            /** Draws frame f of a picture with its top-left at a main-area point. */
            void put (const juce::String& name, juce::Point<int> at, int frame = 0, float opacity = 1.0f) const
            {
                const auto* e = find (name);
                // A picture not in the entries is skipped, so the preview still renders, with a
                // gap.
                if (e == nullptr)
                    return;
                // A strip's frames are stacked vertically, so each frame is height / frames rows
                // tall; a 127-frame strip 5080 px tall gives 40-row frames.
                const int rows = e->image.getHeight() / e->frames;
                // The frame index is clamped to 0..frames-1, so a value out of range shows the
                // first or the last frame.
                const auto src = e->image.getClippedImage ({0, juce::jlimit (0, e->frames - 1, frame) * rows, e->image.getWidth(), rows});
                g.setOpacity (opacity);
                // Positions are in main-area pixels and become stored pixels by multiplying by
                // density; for example, y 10 with top 29 at density 2 lands at row 78.
                g.drawImageAt (src, at.x * density, (at.y + top) * density);
                // Opacity is reset here so that later draws, including the text drawn straight to
                // g, are unaffected.
                g.setOpacity (1.0f);
            }

            // Maps a 0..1 value onto frames 0..126 by rounding, so 0.5 gives frame 63; put clamps
            // anything past the strip's end.
            void knob (const juce::String& name, juce::Point<int> at, float value) const { put (name, at, (int) std::lround (value * 126.0f)); }

            // Slides a cap down a vertical travel. A value of 1 puts it at the fader's top-left
            // and 0 puts it travel pixels lower; travel 100 and value 0.75 move the cap down 25.
            void fader (const juce::String& cap, juce::Point<int> at, int travel, float value) const
            {
                put (cap, at + juce::Point<int> (0, travel - (int) std::lround ((float) travel * value)));
            }
        };
    } // namespace

    juce::Image composeDeckPreview (const Entries& entries, bool pageOpen)
    {
        // The bar sits above the main area, so the image is menuHeight taller and every panel
        // picture is shifted down by that amount.
        constexpr int menuHeight = 29;
        // An opaque RGB canvas at the stored density; the black fill shows wherever no picture
        // covers it.
        juce::Image image (juce::Image::RGB, L::width * density, (L::height + menuHeight) * density, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);

        Composer bar{entries, g, 0};
        bar.put ("MenuBG_NoLogo.png", {0, 0});
        bar.put ("Hamburger_2frames.png", {10, 7});
        bar.put ("Undo_2frames.png", {90, 4});
        bar.put ("Redo_2frames.png", {134, 4});
        bar.put ("Library_2frames.png", {223, 4}, 1);
        bar.put ("NavPrev_2frames.png", {570, 4});
        bar.put ("NavNext_2frames.png", {582, 4});
        bar.put ("Load_2frames.png", {604, 4});
        bar.put ("Save_2frames.png", {666, 4});
        bar.put ("Monitor_2frames.png", {750, 7});
        bar.put ("TapeEditor_2frames.png", {850, 7});
        // This text bypasses Composer, so both its rectangle and its font size are scaled by
        // density by hand.
        g.setColour (juce::Colour (0xffcccccc));
        g.setFont (sans (12.0f * density, false));
        g.drawText ("Night Drive", juce::Rectangle<int> (310, 0, 252, menuHeight) * density, juce::Justification::centred, false);

        Composer c{entries, g, menuHeight};
        // The panel background goes first so that every control drawn after it sits on top.
        c.put ("Panel.png", {0, 0});

        // Knob values rotate per track through (n + k) % 6, so each track shows a different
        // setting; track 1's drive uses values[1] = 0.5, while track 2's uses values[2] = 0.62.
        const float values[] = {0.3f, 0.5f, 0.62f, 0.45f, 0.2f, 0.5f};
        for (int n = 1; n <= 4; ++n)
        {
            // Each track's controls are offsets from the origin of its panel in the layout.
            const auto o = L::trackPanelBounds (n).getPosition();
            // The state frames each pick out one track: arm on track 2, solo on 3, mute on 4,
            // auto-fader on 1.
            c.put ("ARM_4frames.png", o + L::Track::armButton, n == 2 ? 2 : 0);
            c.knob ("RedKnob_127frames.png", o + L::Track::driveKnob, values[(n + 0) % 6]);
            c.knob ("WhiteKnob_127frames.png", o + L::Track::highEqKnob, values[(n + 1) % 6]);
            c.knob ("WhiteKnob_127frames.png", o + L::Track::lowEqKnob, values[(n + 2) % 6]);
            c.knob ("BlueKnob_127frames.png", o + L::Track::delaySendKnob, values[(n + 3) % 6]);
            c.knob ("BlueKnob_127frames.png", o + L::Track::reverbSendKnob, values[(n + 4) % 6]);
            c.knob ("WhiteKnob_127frames.png", o + L::Track::panKnob, values[(n + 5) % 6]);
            // The level rises by track: 0.65, 0.75, 0.85 and 0.95 for tracks 1 to 4.
            c.fader ("BlackFaderCap.png", o + L::Track::levelFader, L::levelFaderTravel, 0.55f + 0.1f * (float) n);
            c.put ("LEDShine.png", o + L::Track::ledShine);
            c.put ("SoloButton_3frames.png", o + L::Track::soloButton, n == 3 ? 2 : 0);
            c.put ("MuteButton_3frames.png", o + L::Track::muteButton, n == 4 ? 2 : 0);
            c.put ("AF_Grey2_4frames.png", o + L::Track::autoFaderButton, n == 1 ? 3 : 0);
            c.put ("DriveShine.png", o + L::Track::driveMeter().getPosition());
        }

        c.put ("OnOffFX.png", L::delayOnButton, 2);
        c.knob ("YellowFXKnob_127frames.png", L::delayTimeKnob, 0.35f);
        c.put ("SyncButton.png", L::delaySyncButton, 0);
        c.knob ("OrangeFXKnob_127frames.png", L::delayFeedbackKnob, 0.55f);
        c.knob ("GreenFXKnob_127frames.png", L::delayTiltKnob, 0.5f);
        c.knob ("BlueFXKnob_127frames.png", L::delayLevelKnob, 0.79f);
        c.put ("FXLEDShine.png", L::delayMeterShine);
        c.put ("OnOffFX.png", L::reverbOnButton, 0);
        c.knob ("YellowFXKnob_127frames.png", L::reverbPredelayKnob, 0.2f);
        c.knob ("OrangeFXKnob_127frames.png", L::reverbDecayKnob, 0.7f);
        c.knob ("GreenFXKnob_127frames.png", L::reverbCutoffKnob, 0.8f);
        c.knob ("GreenFXKnob_127frames.png", L::reverbTiltKnob, 0.5f);
        c.knob ("BlueFXKnob_127frames.png", L::reverbLevelKnob, 0.79f);
        c.put ("FXLEDShine.png", L::reverbMeterShine);
        c.put ("AutoFade.png", L::autoFadeButton, 2);
        c.fader ("RedFaderCap.png", L::masterFader, L::levelFaderTravel, 0.708f);
        c.put ("LEDShine.png", L::mainMeterShineLeft);
        c.put ("LEDShine.png", L::mainMeterShineRight);

        // The tape knobs, the trimmer panel and each trimmer are placed as offsets from this
        // point.
        const auto t = L::tapeControls;
        if (pageOpen)
        {
            // The trimmer panel open in place of the tape knobs.
            c.put ("TrimmerPanel.png", t);
            // i carries across both loops, so the second loop continues from 5. The potentiometers
            // get 0.2 to 0.8, and the trimmers run from 0.1 (i = 5) to 0.78 (i = 9).
            int i = 0;
            for (auto p : {L::Tape::tapeSpeedTrimmer, L::Tape::tapeLagTrimmer, L::Tape::wobbleTrimmer, L::Tape::noiseTrimmer, L::Tape::dropoutsTrimmer})
                c.knob ("Potentiometer.png", t + p, 0.2f + 0.15f * (float) i++);
            for (auto p : {L::Tape::wowTrimmer, L::Tape::flutterTrimmer, L::Tape::driftTrimmer, L::Tape::wowFrequencyTrimmer, L::Tape::flutterFrequencyTrimmer})
                c.knob ("Trimmer.png", t + p, 0.1f + 0.17f * (float) i++ - 0.85f);
        }
        else
        {
            c.knob ("BigKnob_127frames.png", t + L::Tape::tapeSpeedKnob, 0.5f);
            c.knob ("SmallKnob_127frames.png", t + L::Tape::tapeLagKnob, 0.3f);
            c.knob ("SmallKnob_127frames.png", t + L::Tape::wobbleKnob, 0.45f);
            c.knob ("SmallKnob_127frames.png", t + L::Tape::noiseKnob, 0.25f);
            c.knob ("SmallKnob_127frames.png", t + L::Tape::dropoutsKnob, 0.1f);
        }

        // Counter reading 01:23.45.
        const int digits[] = {10, 1, 2, 3, 4, 5};
        // Each digit value selects a frame of a number strip; the first four use the large strip
        // and the last two the small one, each at its x from counterDigitX.
        for (int i = 0; i < 6; ++i)
            c.put (i < 4 ? "Display_Numbers.png" : "SmallDisplay_Numbers.png", L::tapeCounter + juce::Point<int> (L::counterDigitX[i], 0), digits[i]);
        c.put ("DisplayDots.png", L::tapeCounter + L::counterColon);
        c.put ("DisplayDot.png", L::tapeCounter + L::counterPoint);
        c.put ("RTZ.png", L::rtzButton);
        for (int i = 0; i < 3; ++i)
        {
            // Only locator 2 is shown in frame 2, and the Set keys always show frame 0.
            c.put ("L" + juce::String (i + 1) + ".png", L::locatorButton[i], i == 1 ? 2 : 0);
            c.put ("Set" + juce::String (i + 1) + ".png", L::setLocatorButton[i]);
        }
        c.put ("RTZon_Key.png", L::retrigButton, 2);
        c.put ("RTZonBar.png", L::onBarButton, 0);
        c.fader ("SwitchCap.png", L::barsSwitch, L::switchTravel, 0.5f);
        c.fader ("SwitchCap.png", L::tapeTypeSwitch, L::switchTravel, 1.0f);

        // The two reels use frames 72 apart so they are not identical; the second is offset to the
        // right by reelSpacing.
        c.put ("Wheels_144frames.png", L::tapeReel, 10);
        c.put ("Wheels_144frames.png", L::tapeReel + juce::Point<int> (L::reelSpacing, 0), 82);
        c.put ("Tape01.png", L::artwork);
        c.put ("TapeShine.png", L::cassetteLid);

        const char* keys[] = {"TransportAuto.png", "TransportStop.png", "TransportPlay.png", "TransportRW.png",
                              "TransportFFW.png", "TransportRev.png", "TransportRec.png"};
        // Play is drawn in frame 2 and Rev in frame 1; the other keys show frame 0.
        for (int i = 0; i < 7; ++i)
            c.put (keys[i], {L::transportX[i], L::transportY}, i == 2 ? 2 : (i == 5 ? 1 : 0));

        // The page is drawn after every control, so it covers the display area; the grid then goes
        // over it.
        if (pageOpen)
        {
            // The missing-samples page on the display, under the pixel grid.
            c.put ("DravoVisionBG.png", {0, 0});
            c.put ("MissingSamples_BG.png", {22, 57});
            for (int n = 2; n <= 4; n += 2)
            {
                // n = 2 and n = 4 give y 176 and 256, which are rows 1 and 3 of the
                // missing-samples panel placed at y 57 (57 + 79 + 40 per row).
                const int y = 136 + 40 * (n - 1);
                c.put ("Find_2frames.png", {758, y + 8}, n == 4 ? 1 : 0);
                c.put ("Remove_2frames.png", {835, y + 8});
                // Text is drawn straight to g, so menuHeight, which Composer adds through top, is
                // added here by hand.
                g.setColour (juce::Colour (0xcc000000));
                g.setFont (sans (20.0f * density, true));
                g.drawText (juce::String (n), juce::Rectangle<int> (78, y + menuHeight, 40, 40) * density, juce::Justification::centredLeft, false);
                g.setFont (sans (13.0f * density, true));
                g.drawText ("Kick_0" + juce::String (n) + ".wav", juce::Rectangle<int> (114, y + menuHeight, 210, 40) * density, juce::Justification::centredLeft, false);
            }
            c.put ("Close_2frames.png", {758, 312});
            // The grid goes last, at 0.6 opacity, so it lies over everything on the page.
            c.put ("DravoVisionBG_Pixels.png", L::screenPixels, 0, 0.6f);
        }

        return image;
    }

    // Lays the listed frames out left to right at twice their stored size, wraps them into rows
    // within width, and then sizes the image to fit.
    juce::Image composeCloseUps (const Entries& entries, int width)
    {
        // Pairs of name and frame index. A name with no entry adds nothing, and one name can
        // appear several times to show different frames.
        const std::pair<const char*, int> shown[] = {
            {"BigKnob_127frames.png", 20},
            {"SmallKnob_127frames.png", 90},
            {"YellowFXKnob_127frames.png", 50},
            {"GreenFXKnob_127frames.png", 63},
            {"RedKnob_127frames.png", 100},
            {"WhiteKnob_127frames.png", 30},
            {"Potentiometer.png", 70},
            {"Trimmer.png", 40},
            {"BlackFaderCap.png", 0},
            {"RedFaderCap.png", 0},
            {"SwitchCap.png", 0},
            {"TransportPlay.png", 0},
            {"TransportPlay.png", 1},
            {"TransportPlay.png", 2},
            {"TransportRec.png", 2},
            {"MuteButton_3frames.png", 2},
            {"SoloButton_3frames.png", 0},
            {"ARM_4frames.png", 2},
            {"OnOffFX.png", 2},
            {"L1.png", 2},
            {"Set3.png", 0},
            {"Wheels_144frames.png", 0},
            {"WheelsBlur_24.png", 5},
            {"Display_Numbers.png", 4},
            {"SmallDisplay_Numbers.png", 10},
            {"DisplayDots.png", 0},
            {"clockicon2_32x16_x2.png", 0},
        };

        std::vector<std::pair<juce::Image, juce::Point<int>>> placed;
        int x = 8, y = 8, rowHeight = 0;
        // Every entry with a matching name is placed, not just the first.
        for (const auto& [name, frame] : shown)
            for (const auto& e : entries)
                if (e.name == name)
                {
                    const int rows = e.image.getHeight() / e.frames;
                    auto src = e.image.getClippedImage ({0, frame * rows, e.image.getWidth(), rows});
                    // Wraps when the doubled frame would cross the 8 px right margin; the next row
                    // starts 8 px below the tallest frame of the current row.
                    if (x + src.getWidth() * 2 > width - 8)
                    {
                        x = 8;
                        y += rowHeight + 8;
                        rowHeight = 0;
                    }
                    placed.push_back ({src, {x, y}});
                    x += src.getWidth() * 2 + 8;
                    rowHeight = juce::jmax (rowHeight, rows * 2);
                }

        // The height ends 8 px below the last row, which is only known after the layout pass.
        juce::Image image (juce::Image::RGB, width, y + rowHeight + 8, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (Palette::panel);
        for (const auto& [src, at] : placed)
            g.drawImage (src, juce::Rectangle<float> ((float) at.x, (float) at.y, (float) src.getWidth() * 2.0f, (float) src.getHeight() * 2.0f));
        return image;
    }
} // namespace art
