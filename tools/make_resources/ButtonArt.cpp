// Panel and strip push keys: effect switches, sync, auto fade, return to zero,
// locators, mute, solo, auto fader and arm; and the keys of the missing-samples
// page, drawn for its lime display.

#include "tools/make_resources/Keys.h"

namespace art
{
    namespace
    {
        KeyLook lookWith (juce::Colour light, bool lamp = true)
        {
            KeyLook look;
            look.light = light;
            look.lamp = lamp;
            return look;
        }

        /** A sync legend: the word with a small clock tick mark. */
        LegendDrawer syncLegend()
        {
            return [] (juce::Graphics& g, juce::Rectangle<float> face, juce::Colour ink, float)
            {
                auto area = face.reduced (2.0f, 0.0f);
                const auto mark = area.removeFromLeft (7.0f).withSizeKeepingCentre (6.0f, 6.0f);
                g.setColour (ink);
                g.drawEllipse (mark, 0.8f);
                g.drawLine (mark.getCentreX(), mark.getCentreY(), mark.getCentreX(), mark.getY() + 1.2f, 0.7f);
                g.drawLine (mark.getCentreX(), mark.getCentreY(), mark.getRight() - 1.3f, mark.getCentreY(), 0.7f);
                g.setFont (sans (7.0f, true));
                g.drawText ("SYNC", area, juce::Justification::centred, false);
            };
        }

        /** The auto-fade legend: a crossfade X over the word. */
        LegendDrawer fadeLegend()
        {
            return [] (juce::Graphics& g, juce::Rectangle<float> face, juce::Colour ink, float)
            {
                auto area = face.reduced (2.0f, 0.5f);
                auto icon = area.removeFromTop (area.getHeight() * 0.45f).withSizeKeepingCentre (14.0f, 5.0f);
                g.setColour (ink);
                g.drawLine (icon.getX(), icon.getBottom(), icon.getRight(), icon.getY(), 0.9f);
                g.drawLine (icon.getX(), icon.getY(), icon.getRight(), icon.getBottom(), 0.9f);
                g.setFont (sans (5.6f, true));
                g.drawText ("AUTO FADE", area, juce::Justification::centred, false);
            };
        }

        /** A key printed on the lime display: outlined, inverted while held. */
        juce::Image displayKey (const juce::String& text)
        {
            constexpr int w = 70, h = 24;
            return makeStrip (w, h, 2, [text] (juce::Graphics& g, int frame)
                              {
                const juce::Rectangle<float> r (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f);
                g.setColour (juce::Colours::black.withAlpha (frame == 0 ? 0.12f : 0.62f));
                g.fillRoundedRectangle (r, 3.0f);
                g.setColour (juce::Colours::black.withAlpha (0.75f));
                g.drawRoundedRectangle (r.reduced (0.4f), 3.0f, 0.9f);
                g.setColour (juce::Colours::white.withAlpha (0.18f));
                g.drawLine (r.getX() + 3.0f, r.getY() + 1.4f, r.getRight() - 3.0f, r.getY() + 1.4f, 0.5f);
                g.setFont (sans (11.0f, true));
                g.setColour (frame == 0 ? juce::Colour (0xd8000000) : Palette::lcdLit.brighter (0.3f));
                g.drawText (text, r, juce::Justification::centred, false); });
        }
    } // namespace

    void addButtonImages (Entries& out)
    {
        auto add = [&out] (const char* name, juce::Image image, int frames)
        { out.push_back ({name, image, frames}); };

        // Effect on/off (learn trim 3, 0) and the delay's sync key; the sync key's
        // dark variant, shown while the delay is off, is the same picture.
        add ("OnOffFX.png", keyStrip (26, 24, 3, 0, 3, lookWith (Palette::ledGreen), textLegend ("ON", 7.5f)), 3);
        const auto sync = keyStrip (36, 16, 0, 0, 3, lookWith (Palette::amber, false), syncLegend());
        add ("SyncButton.png", sync, 3);
        add ("SyncButtonDark.png", sync.createCopy(), 3);
        add ("AutoFade.png", keyStrip (40, 24, 0, 0, 3, lookWith (Palette::vfd), fadeLegend()), 3);

        // Return to zero (trim 0, 5), locators (trim 0, -1; the third 2, -1) and
        // their set keys (trim 0, 6; the third 2, 6).
        add ("RTZ.png", keyStrip (40, 26, 0, 5, 3, lookWith (Palette::amber), textLegend ("RTZ", 8.0f)), 3);
        for (int i = 1; i <= 3; ++i)
        {
            const int margin = i == 3 ? 2 : 0;
            add (juce::String ("L" + juce::String (i) + ".png").toRawUTF8(),
                 keyStrip (22 + margin, 20, margin, 0, 3, lookWith (Palette::amber), textLegend ("L" + juce::String (i), 7.5f)), 3);
            add (juce::String ("Set" + juce::String (i) + ".png").toRawUTF8(),
                 keyStrip (22 + margin, 24, margin, 6, 3, lookWith (Palette::ledRed, false), textLegend ("SET", 6.5f)), 3);
        }

        // Return-to-zero modes (trims 0, 4 and 1, 4).
        add ("RTZon_Key.png", keyStrip (34, 26, 0, 4, 3, lookWith (Palette::amber), textLegend ("ON KEY", 6.5f)), 3);
        add ("RTZonBar.png", keyStrip (36, 26, 1, 4, 3, lookWith (Palette::amber), textLegend ("ON BAR", 6.5f)), 3);

        // Strip keys: mute and solo (trim 3, 4), auto fader with its crossfade
        // highlight as the fourth frame, and arm.
        add ("MuteButton_3frames.png", keyStrip (32, 30, 3, 4, 3, lookWith (Palette::ledRed), textLegend ("MUTE", 7.0f)), 3);
        add ("SoloButton_3frames.png", keyStrip (32, 30, 3, 4, 3, lookWith (Palette::ledAmber), textLegend ("SOLO", 7.0f)), 3);
        add ("AF_Grey2_4frames.png", keyStrip (32, 30, 0, 0, 4, lookWith (Palette::vfd), textLegend ("AUTO\nFADE", 6.5f)), 4);

        KeyLook arm = lookWith (Palette::ledRed);
        arm.alternateLight = Palette::ledRed.withMultipliedBrightness (0.65f);
        add ("ARM_4frames.png", keyStrip (32, 20, 0, 0, 4, arm, textLegend ("ARM", 7.0f)), 4);

        // The missing-samples page.
        add ("Find_2frames.png", displayKey ("FIND"), 2);
        add ("Remove_2frames.png", displayKey ("REMOVE"), 2);
        add ("Close_2frames.png", displayKey ("CLOSE"), 2);
    }
} // namespace art
