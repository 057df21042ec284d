/*
 * Lists each artwork image the snapshot tool expects in the resource archive, with the number of
 * frames stacked in it. Names are grouped in arrays by frame count and appended in a fixed order.
 * Panel.png comes first, then the 127-frame knobs, the three- and two-frame buttons, a few images
 * with their own counts, Tape01 to Tape15, and the remaining single images.
 */
#include "ArtworkNames.h"

std::vector<ArtworkEntry> getArtworkEntries()
{
    std::vector<ArtworkEntry> entries;

    const char* knobs[] = {"BigKnob_127frames.png", "SmallKnob_127frames.png", "YellowFXKnob_127frames.png",
                           "OrangeFXKnob_127frames.png", "GreenFXKnob_127frames.png", "BlueFXKnob_127frames.png",
                           "RedKnob_127frames.png", "BlueKnob_127frames.png", "WhiteKnob_127frames.png",
                           "Potentiometer.png", "Trimmer.png"};
    const char* threeFrames[] = {"OnOffFX.png", "SyncButton.png", "SyncButtonDark.png", "AutoFade.png", "RTZ.png",
                                 "L1.png", "L2.png", "L3.png", "Set1.png", "Set2.png", "Set3.png", "RTZon_Key.png",
                                 "RTZonBar.png", "TransportPlay.png", "TransportStop.png", "TransportAuto.png",
                                 "TransportRW.png", "TransportFFW.png", "TransportRec.png", "TransportRev.png",
                                 "MuteButton_3frames.png", "SoloButton_3frames.png"};
    const char* twoFrames[] = {"Monitor_2frames.png", "TapeEditor_2frames.png", "Load_2frames.png", "Save_2frames.png",
                               "Library_2frames.png", "Undo_2frames.png", "Redo_2frames.png", "Hamburger_2frames.png",
                               "NavPrev_2frames.png", "NavNext_2frames.png", "Find_2frames.png", "Remove_2frames.png",
                               "Close_2frames.png"};
    const char* single[] = {"Panel.png", "TrimmerPanel.png", "RedFaderCap.png", "BlackFaderCap.png", "SwitchCap.png",
                            "LEDShine.png", "FXLEDShine.png", "DriveShine.png", "DelayDisplayDark.png", "TapeShine.png",
                            "DravoVisionBG.png", "DravoVisionBG_Pixels.png", "DisplayDots.png", "DisplayDot.png",
                            "MenuBG_NoLogo.png", "MidiLearnBG.png", "MissingSamples_BG.png", "KeyShadow.png",
                            "clockicon2_32x16_x2.png"};

    // Panel.png is added first, so the loop over single below skips it and it appears exactly
    // once.
    entries.push_back ({"Panel.png", 1});

    for (auto* n : knobs)
        entries.push_back ({n, 127});
    for (auto* n : threeFrames)
        entries.push_back ({n, 3});
    for (auto* n : twoFrames)
        entries.push_back ({n, 2});
    entries.push_back ({"AF_Grey2_4frames.png", 4});
    entries.push_back ({"ARM_4frames.png", 4});
    entries.push_back ({"Display_Numbers.png", 11});
    entries.push_back ({"SmallDisplay_Numbers.png", 11});
    entries.push_back ({"Wheels_144frames.png", 144});
    entries.push_back ({"WheelsBlur_24.png", 24});

    // Produces Tape01.png to Tape15.png, the same names addTapeImages writes, each with one frame.
    for (int i = 1; i <= 15; ++i)
        entries.push_back ({juce::String::formatted ("Tape%02i.png", i), 1});

    for (auto* n : single)
        if (juce::String (n) != "Panel.png")
            entries.push_back ({n, 1});

    return entries;
}
