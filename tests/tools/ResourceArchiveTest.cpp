// The built resource archive: every picture the interface asks for, decodable,
// in whole frames of the agreed sizes, never blank, with its transparent parts
// where widgets and layers rely on them; and the same bytes on every build.

#include "editor/MainAreaLayout.h"
#include "widgets/GUIAssets.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <map>

namespace
{
    // One listed picture: its name in the archive and how many frames it stacks from top to
    // bottom. Every helper below cuts frames by dividing the stored height by this count.
    struct Expected
    {
        const char* name;
        // Must divide the stored height exactly, as the first test checks; 1 means a single
        // picture. For example, a height of 144 × h with 144 frames gives frames h rows tall.
        int frames;
    };

    // Every picture name the interface uses, with its frame count.
    const Expected expectedImages[] = {
        {"Panel.png", 1},
        {"AppIcon.png", 1},
        {"BigKnob_127frames.png", 127},
        {"SmallKnob_127frames.png", 127},
        {"YellowFXKnob_127frames.png", 127},
        {"OrangeFXKnob_127frames.png", 127},
        {"GreenFXKnob_127frames.png", 127},
        {"BlueFXKnob_127frames.png", 127},
        {"RedKnob_127frames.png", 127},
        {"BlueKnob_127frames.png", 127},
        {"WhiteKnob_127frames.png", 127},
        {"Potentiometer.png", 127},
        {"Trimmer.png", 127},
        {"TrimmerPanel.png", 1},
        {"OnOffFX.png", 3},
        {"SyncButton.png", 3},
        {"SyncButtonDark.png", 3},
        {"AutoFade.png", 3},
        {"RedFaderCap.png", 1},
        {"BlackFaderCap.png", 1},
        {"SwitchCap.png", 1},
        {"LEDShine.png", 1},
        {"FXLEDShine.png", 1},
        {"DriveShine.png", 1},
        {"DelayDisplayDark.png", 1},
        {"RTZ.png", 3},
        {"L1.png", 3},
        {"L2.png", 3},
        {"L3.png", 3},
        {"Set1.png", 3},
        {"Set2.png", 3},
        {"Set3.png", 3},
        {"RTZon_Key.png", 3},
        {"RTZonBar.png", 3},
        {"Tape01.png", 1},
        {"Tape02.png", 1},
        {"Tape03.png", 1},
        {"Tape04.png", 1},
        {"Tape05.png", 1},
        {"Tape06.png", 1},
        {"Tape07.png", 1},
        {"Tape08.png", 1},
        {"Tape09.png", 1},
        {"Tape10.png", 1},
        {"Tape11.png", 1},
        {"Tape12.png", 1},
        {"Tape13.png", 1},
        {"Tape14.png", 1},
        {"Tape15.png", 1},
        {"TapeShine.png", 1},
        {"DravoVisionBG.png", 1},
        {"DravoVisionBG_Pixels.png", 1},
        {"TransportPlay.png", 3},
        {"TransportStop.png", 3},
        {"TransportAuto.png", 3},
        {"TransportRW.png", 3},
        {"TransportFFW.png", 3},
        {"TransportRec.png", 3},
        {"TransportRev.png", 3},
        {"Display_Numbers.png", 11},
        {"SmallDisplay_Numbers.png", 11},
        {"DisplayDots.png", 1},
        {"DisplayDot.png", 1},
        {"Wheels_144frames.png", 144},
        {"WheelsBlur_24.png", 24},
        {"MenuBG_NoLogo.png", 1},
        {"MidiLearnBG.png", 1},
        {"Monitor_2frames.png", 2},
        {"TapeEditor_2frames.png", 2},
        {"Load_2frames.png", 2},
        {"Save_2frames.png", 2},
        {"Library_2frames.png", 2},
        {"Undo_2frames.png", 2},
        {"Redo_2frames.png", 2},
        {"Hamburger_2frames.png", 2},
        {"NavPrev_2frames.png", 2},
        {"NavNext_2frames.png", 2},
        {"MuteButton_3frames.png", 3},
        {"SoloButton_3frames.png", 3},
        {"AF_Grey2_4frames.png", 4},
        {"ARM_4frames.png", 4},
        {"MissingSamples_BG.png", 1},
        {"Find_2frames.png", 2},
        {"Remove_2frames.png", 2},
        {"Close_2frames.png", 2},
        {"KeyShadow.png", 1},
        {"clockicon2_32x16_x2.png", 1},
    };

    // The archive the build produced, named by a build definition. Every test reads this one file,
    // and archiveImages() decodes it only once.
    const juce::File builtArchive{DRAVOLUNE_RESOURCE_ARCHIVE};

    /** The picture an entry belongs to: its name, without a band's number. */
    juce::String pictureOf (const juce::String& entryName)
    {
        // lastIndexOf gives -1 when the separator is missing, and band > 0 also needs a non-empty
        // name before it. So "Panel.png" stays as it is. A name followed by the separator and "5"
        // maps back to the name, because only digits may follow the separator.
        const auto band = entryName.lastIndexOf (GUIAssets::bandSeparator);
        return band > 0 && entryName.substring (band + 1).containsOnly ("0123456789") ? entryName.substring (0, band) : entryName;
    }

    /** All pictures of the built archive, as the editor's image cache reads
        them (banded ones put together), decoded once for the whole suite. */
    const std::map<juce::String, juce::Image>& archiveImages()
    {
        // A function-local static, so the archive is decoded on the first call only and every
        // later test shares the result.
        static const auto images = []
        {
            std::map<juce::String, juce::Image> decoded;
            // The same loader the editor uses, pointed at the built archive. getImage assembles
            // banded pictures into one strip. createCopy gives each map entry its own pixel data.
            GUIAssets assets ([]
                              { return builtArchive; });
            juce::ZipFile zip (builtArchive);
            for (int i = 0; i < zip.getNumEntries(); ++i)
            {
                // Each band of a large strip is its own zip entry, but all of them map to one
                // picture name. The count check below therefore decodes that picture once, not
                // once per band.
                const auto name = pictureOf (zip.getEntry (i)->filename);
                if (decoded.count (name) == 0)
                    decoded[name] = assets.getImage (name).createCopy();
            }
            // Every zip entry becomes a map key. The size check in the first test therefore also
            // catches stray entries.
            return decoded;
        }();
        return images;
    }

    // An unknown name gives a null Image (0 × 0). Tests then fail on isValid or on a size check
    // instead of crashing.
    juce::Image image (const juce::String& name)
    {
        const auto& images = archiveImages();
        const auto found = images.find (name);
        return found != images.end() ? found->second : juce::Image();
    }

    // Names not in the list count as one frame, so frame() and drawnSize() treat them as whole
    // pictures.
    int framesOf (const juce::String& name)
    {
        for (const auto& e : expectedImages)
            if (name == e.name)
                return e.frames;
        return 1;
    }

    juce::Image frame (const juce::String& name, int index)
    {
        const auto strip = image (name);
        // Frame height in stored pixels. For example, a strip 2540 rows tall with 127 frames has
        // frames 20 rows tall, and frame 5 covers rows 100 to 119.
        const int h = strip.getHeight() / framesOf (name);
        // getClippedImage shares the strip's pixels rather than copying them, so a frame is only a
        // view.
        return strip.getClippedImage ({0, index * h, strip.getWidth(), h});
    }

    /** Drawn size of one frame (half the stored pixels). */
    juce::Point<int> drawnSize (const juce::String& name)
    {
        const auto strip = image (name);
        // Pictures are stored at twice their drawn size. For example, the 64 × 32 clock icon draws
        // at 32 × 16, and a 3-frame strip 120 rows tall draws frames 20 rows tall.
        return {strip.getWidth() / 2, strip.getHeight() / framesOf (name) / 2};
    }

    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        // getBounds always starts at 0,0, so this compares only the two sizes. It also keeps the
        // pixel loop inside both images.
        if (a.getBounds() != b.getBounds())
            return false;
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                    return false;
        return true;
    }

    /** Whether every pixel of a stored-pixel area is fully transparent. */
    bool transparent (const juce::Image& img, juce::Rectangle<int> area)
    {
        // The area is clipped to the image first. An area wholly outside the image, or with zero
        // width such as a margin of 0, checks no pixel and counts as transparent.
        area = area.getIntersection (img.getBounds());
        const juce::Image::BitmapData data (img, juce::Image::BitmapData::readOnly);
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (data.getPixelColour (x, y).getAlpha() != 0)
                    return false;
        return true;
    }
} // namespace

// Checks that every listed picture is present and decodes, and that its stored sizes split into
// whole frames at half scale.
TEST (ResourceArchive, HoldsEveryPictureDecodableInWholeFrames)
{
    ASSERT_TRUE (builtArchive.existsAsFile()) << builtArchive.getFullPathName();
    // All listed names are distinct. So an equal size, with each listed name found below, means
    // the archive holds exactly these pictures.
    EXPECT_EQ (archiveImages().size(), std::size (expectedImages));

    for (const auto& e : expectedImages)
    {
        SCOPED_TRACE (e.name);
        const auto img = image (e.name);
        ASSERT_TRUE (img.isValid());
        EXPECT_EQ (img.getHeight() % e.frames, 0);
        // Both the width and each frame's height must be even, so that drawnSize halves them
        // without a remainder.
        EXPECT_EQ (img.getWidth() % 2, 0);
        EXPECT_EQ ((img.getHeight() / e.frames) % 2, 0);
    }
}

// Large strips must not be stored whole. Each one appears only as bands, one frame per band, and
// the cache must join them back in order.
TEST (ResourceArchive, LargeFilmstripsAreStoredOneFrameABandAndReadBackWhole)
{
    juce::ZipFile zip (builtArchive);
    std::map<juce::String, int> bands;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto entry = zip.getEntry (i)->filename;
        // An entry is a band exactly when pictureOf strips something from its name.
        if (pictureOf (entry) != entry)
            ++bands[pictureOf (entry)];
    }

    for (const auto* name : {"Wheels_144frames.png", "BigKnob_127frames.png", "SmallKnob_127frames.png", "Potentiometer.png"})
    {
        SCOPED_TRACE (name);
        // There must be no entry under the picture's own name, only its bands, one for each frame.
        EXPECT_EQ (zip.getIndexOfFileName (name), -1);
        EXPECT_EQ (bands[name], framesOf (name));

        // Band 5 is frame 5 of the picture the cache assembles, pixel for pixel.
        std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (zip.getIndexOfFileName (juce::String (name) + GUIAssets::bandSeparator + "5")));
        // A missing band 5 gives index -1, and then there is no stream to read.
        ASSERT_NE (stream, nullptr);
        // The band is decoded directly and compared with frame 5 cut from the strip the cache
        // assembled. This proves the bands are joined in order and without shifting any rows.
        EXPECT_TRUE (samePixels (juce::PNGImageFormat().decodeImage (*stream), frame (name, 5).createCopy()));
    }

    // Small strips and single pictures stay whole.
    EXPECT_EQ (bands.count ("TransportPlay.png"), 0u);
    // Panel.png must be stored whole under its own name.
    EXPECT_GE (zip.getIndexOfFileName ("Panel.png"), 0);
}

// A frame fails when the four channels, summed per pixel, barely vary across it. That covers
// all-transparent frames and frames of one flat colour.
TEST (ResourceArchive, NoFrameIsBlankOrFlat)
{
    for (const auto& e : expectedImages)
        for (int i = 0; i < e.frames; ++i)
        {
            const auto f = frame (e.name, i);
            const juce::Image::BitmapData data (f, juce::Image::BitmapData::readOnly);
            // The sums range from 0 to 1020 (4 × 255), so these starting values lie outside any
            // real sum and are replaced by the first pixel.
            int lowest = 1024, highest = -1;
            for (int y = 0; y < f.getHeight(); ++y)
                for (int x = 0; x < f.getWidth(); ++x)
                {
                    const auto c = data.getPixelColour (x, y);
                    const int v = c.getAlpha() + c.getRed() + c.getGreen() + c.getBlue();
                    lowest = std::min (lowest, v);
                    highest = std::max (highest, v);
                }
            // For example, a frame of one colour gives a spread of 0 and fails. A frame whose sums
            // run from 0 to 41 passes.
            EXPECT_GT (highest - lowest, 40) << e.name << " frame " << i;
        }
}

TEST (ResourceArchive, KnobFramesAllDiffer)
{
    for (const auto& e : expectedImages)
    {
        // The filter is on the frame count, not the name, so Potentiometer.png and Trimmer.png are
        // checked as well.
        if (e.frames != 127)
            continue;
        for (int i = 1; i < e.frames; ++i)
            EXPECT_FALSE (samePixels (frame (e.name, i - 1), frame (e.name, i))) << e.name << " frames " << i - 1 << ", " << i;
    }
}

TEST (ResourceArchive, FixedSizes)
{
    struct Size
    {
        const char* name;
        int w, h; // stored pixels of the whole image
    };
    // Sizes are in stored pixels. SwitchCap's width is read from its own image, so only its height
    // of 30 (15 drawn, the lever's 2 + 13) is checked.
    const Size sizes[] = {{"Panel.png", 1900, 1300}, {"MenuBG_NoLogo.png", 1900, 58}, {"MidiLearnBG.png", 1900, 58}, {"DravoVisionBG.png", 1900, 886}, {"DravoVisionBG_Pixels.png", 1908, 886}, {"clockicon2_32x16_x2.png", 64, 32}, {"SwitchCap.png", image ("SwitchCap.png").getWidth(), 30}};
    for (const auto& s : sizes)
    {
        EXPECT_EQ (image (s.name).getWidth(), s.w) << s.name;
        EXPECT_EQ (image (s.name).getHeight(), s.h) << s.name;
    }

    for (int n = 1; n <= 15; ++n)
    {
        // Gives Tape01.png to Tape15.png, every one 442 × 282 stored.
        const auto name = juce::String::formatted ("Tape%02i.png", n);
        EXPECT_EQ (image (name).getWidth(), 442) << name;
        EXPECT_EQ (image (name).getHeight(), 282) << name;
    }

    // Fader caps cover their 1 + 33 px grab zone; the switch lever its 2 + 13.
    EXPECT_GE (drawnSize ("RedFaderCap.png").y, 34);
    // At least 34 drawn rows, which is 68 stored.
    EXPECT_GE (drawnSize ("BlackFaderCap.png").y, 34);

    // The two sync pictures must match pixel for pixel.
    EXPECT_TRUE (samePixels (image ("SyncButton.png"), image ("SyncButtonDark.png")));
    // The blur strip's frames must be the same drawn size as the reel's, so either one can be
    // drawn in the reel's place.
    EXPECT_EQ (drawnSize ("WheelsBlur_24.png"), drawnSize ("Wheels_144frames.png"));
}

TEST (ResourceArchive, TransparentWherePanelsAndReelsShowThrough)
{
    // The display's pictures end at the overlay line; the panel shows below it.
    const int line = MainAreaLayout::overlayHitHeight * 2;
    for (const char* name : {"DravoVisionBG.png", "DravoVisionBG_Pixels.png"})
    {
        const auto img = image (name);
        // The 20 stored rows just above the line must hold something, so the cut-off sits exactly
        // at the line and not higher.
        EXPECT_FALSE (transparent (img, {0, line - 20, img.getWidth(), 20})) << name;
        EXPECT_TRUE (transparent (img, {0, line, img.getWidth(), img.getHeight() - line})) << name;
    }

    // Each cassette is open over both reel hubs and the tape between them.
    const auto reel = drawnSize ("Wheels_144frames.png");
    // The centre of the first reel in drawn pixels, measured from the artwork's top left: the
    // reel's offset from the artwork plus half the reel's drawn size.
    const auto hub = MainAreaLayout::tapeReel - MainAreaLayout::artwork + juce::Point<int> (reel.x / 2, reel.y / 2);
    for (int n = 1; n <= 15; ++n)
    {
        const auto name = juce::String::formatted ("Tape%02i.png", n);
        // Checks the left hub, the tape midway between the hubs, and the right hub, which lies
        // reelSpacing further along.
        for (int dx : {0, MainAreaLayout::reelSpacing / 2, MainAreaLayout::reelSpacing})
            EXPECT_TRUE (transparent (image (name), juce::Rectangle<int> (2 * (hub.x + dx) - 16, 2 * hub.y - 16, 32, 32))) << name << " at " << dx;
        // The top 60 stored rows must not be clear, which rules out a tape picture that is
        // transparent throughout.
        EXPECT_FALSE (transparent (image (name), {0, 0, 442, 60})) << name;
    }
}

TEST (ResourceArchive, ControlsSitTopLeftWithMarginsOfTheirLearnFrames)
{
    struct Margin
    {
        const char* name;
        // The space each frame leaves free on its right and at its bottom, in drawn pixels; the
        // checks double it into stored pixels.
        int right, bottom; // drawn pixels
    };
    const Margin margins[] = {{"BigKnob_127frames.png", 6, 4}, {"SmallKnob_127frames.png", 5, 4}, {"YellowFXKnob_127frames.png", 9, 9}, {"OrangeFXKnob_127frames.png", 9, 9}, {"GreenFXKnob_127frames.png", 9, 9}, {"BlueFXKnob_127frames.png", 9, 9}, {"RedKnob_127frames.png", 8, 8}, {"BlueKnob_127frames.png", 8, 8}, {"WhiteKnob_127frames.png", 8, 8}, {"OnOffFX.png", 3, 0}, {"RTZ.png", 0, 5}, {"L3.png", 2, 0}, {"Set1.png", 0, 6}, {"Set2.png", 0, 6}, {"Set3.png", 2, 6}, {"RTZon_Key.png", 0, 4}, {"RTZonBar.png", 1, 4}, {"MuteButton_3frames.png", 3, 4}, {"SoloButton_3frames.png", 3, 4}, {"SwitchCap.png", 6, 0}};
    for (const auto& m : margins)
        for (int i = 0; i < framesOf (m.name); ++i)
        {
            const auto f = frame (m.name, i);
            const int w = f.getWidth(), h = f.getHeight();
            // For example, BigKnob's right margin of 6 means its last 12 stored columns must be
            // clear in every frame.
            EXPECT_TRUE (transparent (f, {w - 2 * m.right, 0, 2 * m.right, h})) << m.name << " frame " << i;
            EXPECT_TRUE (transparent (f, {0, h - 2 * m.bottom, w, 2 * m.bottom})) << m.name << " frame " << i;
            // The 6 stored columns just inside the right margin, above the bottom margin, must
            // hold something, so the margin is exact and not wider. With a right margin of 0, only
            // this check says anything about the right edge.
            EXPECT_FALSE (transparent (f, {w - 2 * m.right - 6, 0, 6, h - 2 * m.bottom})) << m.name << " frame " << i;
        }
}

// Every main-area control is placed in drawn pixels from the layout and its picture's size. Each
// must be non-empty, lie inside the area, and overlap no other.
TEST (ResourceArchive, MainAreaControlsFitWithoutOverlap)
{
    namespace L = MainAreaLayout;
    struct Placed
    {
        juce::String what;
        juce::Rectangle<int> bounds;
    };
    std::vector<Placed> placed;
    // The control's box is its position plus one drawn frame of its picture.
    auto place = [&] (const juce::String& what, juce::Point<int> at, const juce::String& name)
    {
        const auto size = drawnSize (name);
        placed.push_back ({what, {at.x, at.y, size.x, size.y}});
    };
    auto fader = [&] (const juce::String& what, juce::Point<int> at, const juce::String& cap, int travel)
    {
        const auto size = drawnSize (cap);
        // A fader covers its cap's height plus its whole travel, because the cap may rest anywhere
        // along it.
        placed.push_back ({what, {at.x, at.y, size.x, size.y + travel}});
    };

    for (int n = 1; n <= L::trackPanelCount; ++n)
    {
        // Track positions are relative to their panel, so each is offset by that panel's top left.
        const auto o = L::trackPanelBounds (n).getPosition();
        const auto t = "track " + juce::String (n) + " ";
        // These are already rectangles in the layout; adding the panel's origin moves them into
        // place.
        placed.push_back ({t + "name", L::Track::nameDisplay() + o});
        placed.push_back ({t + "input", L::Track::inputSelector() + o});
        placed.push_back ({t + "drive light", L::Track::driveMeter() + o});
        place (t + "arm", o + L::Track::armButton, "ARM_4frames.png");
        place (t + "drive", o + L::Track::driveKnob, "RedKnob_127frames.png");
        place (t + "high", o + L::Track::highEqKnob, "WhiteKnob_127frames.png");
        place (t + "low", o + L::Track::lowEqKnob, "WhiteKnob_127frames.png");
        place (t + "delay send", o + L::Track::delaySendKnob, "BlueKnob_127frames.png");
        place (t + "reverb send", o + L::Track::reverbSendKnob, "BlueKnob_127frames.png");
        place (t + "pan", o + L::Track::panKnob, "WhiteKnob_127frames.png");
        fader (t + "level", o + L::Track::levelFader, "BlackFaderCap.png", L::levelFaderTravel);
        place (t + "meter", o + L::Track::ledShine, "LEDShine.png");
        place (t + "solo", o + L::Track::soloButton, "SoloButton_3frames.png");
        place (t + "mute", o + L::Track::muteButton, "MuteButton_3frames.png");
        place (t + "auto fader", o + L::Track::autoFaderButton, "AF_Grey2_4frames.png");
    }

    place ("delay on", L::delayOnButton, "OnOffFX.png");
    place ("delay meter", L::delayMeterShine, "FXLEDShine.png");
    place ("delay time", L::delayTimeKnob, "YellowFXKnob_127frames.png");
    place ("delay readout", L::delayDisplayDark, "DelayDisplayDark.png");
    place ("delay sync", L::delaySyncButton, "SyncButton.png");
    place ("delay feedback", L::delayFeedbackKnob, "OrangeFXKnob_127frames.png");
    place ("delay tilt", L::delayTiltKnob, "GreenFXKnob_127frames.png");
    place ("delay level", L::delayLevelKnob, "BlueFXKnob_127frames.png");
    place ("reverb on", L::reverbOnButton, "OnOffFX.png");
    place ("reverb meter", L::reverbMeterShine, "FXLEDShine.png");
    for (auto k : {L::reverbPredelayKnob, L::reverbDecayKnob, L::reverbCutoffKnob, L::reverbTiltKnob, L::reverbLevelKnob})
        place ("reverb knob", k, "GreenFXKnob_127frames.png");
    place ("auto fade", L::autoFadeButton, "AutoFade.png");
    fader ("master", L::masterFader, "RedFaderCap.png", L::levelFaderTravel);
    place ("main meter left", L::mainMeterShineLeft, "LEDShine.png");
    place ("main meter right", L::mainMeterShineRight, "LEDShine.png");
    place ("tape section", L::tapeControls, "TrimmerPanel.png");
    // The counter's width comes from the layout and its height from one digit frame.
    placed.push_back ({"counter", {L::tapeCounter.x, L::tapeCounter.y, L::tapeCounterWidth, drawnSize ("Display_Numbers.png").y}});
    place ("rtz", L::rtzButton, "RTZ.png");
    for (int i = 0; i < 3; ++i)
    {
        place ("locator " + juce::String (i + 1), L::locatorButton[i], "L" + juce::String (i + 1) + ".png");
        place ("set " + juce::String (i + 1), L::setLocatorButton[i], "Set" + juce::String (i + 1) + ".png");
    }
    place ("rtz on key", L::retrigButton, "RTZon_Key.png");
    place ("rtz on bar", L::onBarButton, "RTZonBar.png");
    fader ("bars", L::barsSwitch, "SwitchCap.png", L::switchTravel);
    fader ("tape type", L::tapeTypeSwitch, "SwitchCap.png", L::switchTravel);
    place ("lid", L::cassetteLid, "TapeShine.png");
    const char* keys[] = {"TransportAuto.png", "TransportStop.png", "TransportPlay.png", "TransportRW.png",
                          "TransportFFW.png", "TransportRev.png", "TransportRec.png"};
    for (int i = 0; i < 7; ++i)
        place (keys[i], {L::transportX[i], L::transportY}, keys[i]);

    // The whole area, starting at 0,0 and in drawn pixels.
    const juce::Rectangle<int> area (L::width, L::height);
    for (size_t i = 0; i < placed.size(); ++i)
    {
        EXPECT_FALSE (placed[i].bounds.isEmpty()) << placed[i].what;
        EXPECT_TRUE (area.contains (placed[i].bounds)) << placed[i].what;
        // Every pair is compared once. JUCE rectangles that only share an edge do not intersect,
        // so controls may touch.
        for (size_t j = i + 1; j < placed.size(); ++j)
            EXPECT_FALSE (placed[i].bounds.intersects (placed[j].bounds)) << placed[i].what << " / " << placed[j].what;
    }

    // Inside the cassette window: the artwork and reels lie under the lid.
    const juce::Rectangle<int> lid (L::cassetteLid.x, L::cassetteLid.y, drawnSize ("TapeShine.png").x, drawnSize ("TapeShine.png").y);
    const auto reel = drawnSize ("Wheels_144frames.png");
    // The artwork must lie wholly under the lid.
    EXPECT_TRUE (lid.contains (juce::Rectangle<int> (L::artwork.x, L::artwork.y, L::artworkWidth, L::artworkHeight)));
    // The lid must also cover both reels: one reel's width plus the spacing to the second reel's
    // left edge.
    EXPECT_TRUE (lid.contains (juce::Rectangle<int> (L::tapeReel.x, L::tapeReel.y, reel.x + L::reelSpacing, reel.y)));
}

// Building the archive again must give the same bytes. The copy inside the VST3 bundle must match
// too, so the bundle ships what was tested.
TEST (ResourceArchive, SameBytesOnEveryRunAndInTheBundle)
{
    // A JUCE TemporaryFile deletes its file when it goes out of scope, so the rebuilt archive does
    // not outlive the test.
    const juce::TemporaryFile again ("Resources.dat");
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray{DRAVOLUNE_MAKE_RESOURCES, again.getFile().getFullPathName()}));
    // waitForProcessToFinish returns false if the tool is still running after ten minutes.
    ASSERT_TRUE (tool.waitForProcessToFinish (10 * 60 * 1000));
    ASSERT_EQ (tool.getExitCode(), 0u);

    juce::MemoryBlock built, rebuilt, bundled;
    ASSERT_TRUE (builtArchive.loadFileAsData (built));
    ASSERT_TRUE (again.getFile().loadFileAsData (rebuilt));
    // Comparing MemoryBlocks checks both the size and every byte.
    EXPECT_TRUE (built == rebuilt);

    const auto bundle = juce::File (DRAVOLUNE_VST3_BUNDLE).getChildFile ("Contents/Resources/Resources.dat");
    ASSERT_TRUE (bundle.loadFileAsData (bundled)) << bundle.getFullPathName();
    EXPECT_TRUE (built == bundled);
}
