#pragma once

// The parts of the front panel picture, each drawn at its place from the main
// area's layout (editor/MainAreaLayout.h), in main-area pixels.

#include "tools/make_resources/ArtKit.h"

namespace art::panel
{
    void drawTrackStrip (juce::Graphics& g, int trackNumber);
    void drawMasterSection (juce::Graphics& g);
    void drawEffectsSections (juce::Graphics& g);
    void drawDeckSection (juce::Graphics& g);

    /** The plate behind the normal tape knobs, at the tape section's origin. */
    void drawTapeKnobPlate (juce::Graphics& g);

    /** A fader slot for a 34 x 36 cap at the fader's top-left, with its scale. */
    void drawFaderSlot (juce::Graphics& g, juce::Point<int> fader, bool ticksLeft, bool ticksRight);

    /** A meter well with the unlit segments of a column layout. */
    void drawMeterWell (juce::Graphics& g, juce::Rectangle<float> well, juce::Point<int> firstColumn, int columns, int columnOffset,
                        int segments, int amberFrom, int redFrom, int segmentWidth);

    /** A flat-head panel screw. */
    void drawPanelScrew (juce::Graphics& g, juce::Point<float> centre, float radius = 2.6f);
} // namespace art::panel

namespace art
{
    /** The trimmer panel picture (DeckArt.cpp). */
    juce::Image drawTrimmerPanel();
} // namespace art
