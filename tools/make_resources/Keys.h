#pragma once

// Push keys shared by the button, transport and dialog families: a shadowed
// key cap that sinks while pressed, with a lamp and a legend that light up.

#include "tools/make_resources/ArtKit.h"

namespace art
{
    enum KeyFrame
    {
        keyOff = 0,
        keyPressed = 1,
        keyOn = 2,
        keyAlternate = 3
    };

    /** Draws the legend into the key's face; lit is 0 (dark) to 1 (lit). */
    using LegendDrawer = std::function<void (juce::Graphics&, juce::Rectangle<float> face, juce::Colour ink, float lit)>;

    struct KeyLook
    {
        juce::Colour face = Palette::keyFace;
        juce::Colour light = Palette::amber;
        juce::Colour alternateLight = Palette::vfd;
        juce::Colour ink{0xffc9ccd1}; // legend colour while dark
        bool lamp = true;             // a lamp bar along the top of the face
        float corner = 2.0f;
    };

    /** One key in the frame's visible area. */
    void drawKey (juce::Graphics& g, juce::Rectangle<float> area, int frame, const KeyLook& look, const LegendDrawer& legend);

    /** A legend of one or two lines of text. */
    LegendDrawer textLegend (const juce::String& text, float height);

    /** A key strip: frames of w x h with a transparent margin of trimX, trimY. */
    juce::Image keyStrip (int w, int h, int trimX, int trimY, int frames, const KeyLook& look, const LegendDrawer& legend);
} // namespace art
