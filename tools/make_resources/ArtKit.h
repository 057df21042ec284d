#pragma once

// Shared drawing kit of the artwork tool: image and filmstrip canvases at the
// archive's density, the embedded typefaces, brushed-metal textures and the
// small shapes (bevels, wells, LEDs, silkscreen text) every family uses.
//
// Everything here draws with JUCE's software renderer into juce::Image and
// never touches the desktop, so the tool runs without a display.

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace art
{
    /** Stored pixels per drawn pixel. */
    constexpr int density = 2;

    struct Entry
    {
        juce::String name;
        juce::Image image;
        int frames = 1;
    };

    using Entries = std::vector<Entry>;

    /** Draws one frame in drawn pixels: the graphics context is already scaled
        by the density and its origin is the frame's top-left corner. */
    using FrameDrawer = std::function<void (juce::Graphics&, int frame)>;

    /** A vertical filmstrip of frames of w x h drawn pixels. */
    juce::Image makeStrip (int w, int h, int frames, const FrameDrawer& draw);

    /** One picture of w x h drawn pixels. */
    juce::Image makeImage (int w, int h, const std::function<void (juce::Graphics&)>& draw);

    //==============================================================================
    /** The interface face (Liberation Sans), at a height in drawn pixels. */
    juce::Font sans (float height, bool bold = true);

    /** Drops the typefaces; called once all drawing is done. */
    void releaseTypefaces();

    /** Outline of text in the segment-display face, fitted into a box so that the
        reference text's outline fills it (keeps every glyph on one baseline). */
    juce::Path segmentText (const juce::String& text, juce::Rectangle<float> box, const juce::String& reference);

    //==============================================================================
    /** A deterministic value in 0 ... 1 for an integer position and seed. */
    float hashNoise (int x, int y, int seed);

    /** Brushed-metal streaks laid over the pixels of an area (drawn pixels);
        amount is the strength of the streaks. Writes the pixels directly. */
    void brushPixels (juce::Image& image, juce::Rectangle<int> drawnArea, juce::Colour base, float amount, int seed);

    /** Concentric brushing for a round cap: fills the circle with fine rings. */
    void drawSpunMetal (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour base, float angle);

    /** Makes the image fully transparent inside a path given in drawn pixels. */
    void cutOut (juce::Image& image, const juce::Path& drawnPath);

    //==============================================================================
    /** A recessed area: dark fill, inner shadow at the top, light lip at the bottom. */
    void drawWell (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour fill, float depth = 1.0f);

    /** A raised plate edge: light top-left, dark bottom-right. */
    void drawBevel (juce::Graphics& g, juce::Rectangle<float> r, float corner, float strength = 1.0f);

    /** Silkscreen text with a faint dark shadow under it. */
    void drawLegend (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r, float height,
                     juce::Justification just = juce::Justification::centred,
                     juce::Colour colour = juce::Colour (0xffd4d6da), bool bold = true);

    /** A round light with a lens highlight; level 0 is dark, 1 fully lit. */
    void drawLed (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, float level);

    /** A soft blurred shadow of a path. */
    void drawShadow (juce::Graphics& g, const juce::Path& path, juce::Point<int> offset, int radius, float alpha);

    /** A radial glow around a centre. */
    void drawGlow (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, float alpha);

    /** Lime liquid-crystal glass, lit or dark, with its fine pixel texture. */
    void drawLcdGlass (juce::Graphics& g, juce::Rectangle<float> r, bool lit);

    /** The delay readout's window (56 x 29 at origin): bezel and lime glass, lit or dark.
        The panel draws it lit; the dark picture covers it while the delay is off. */
    void drawDelayWindow (juce::Graphics& g, juce::Point<float> origin, bool lit);

    //==============================================================================
    namespace Palette
    {
        const juce::Colour panel{0xff2b2d31};
        const juce::Colour strip{0xff1d1f22};
        const juce::Colour legend{0xffd4d6da};
        const juce::Colour legendDim{0xff8d9197};
        const juce::Colour amber{0xffffb13b};
        const juce::Colour lcdLit{0xffb4cd55};
        const juce::Colour lcdDark{0xff3b4127};
        const juce::Colour vfd{0xff6ff5dc};
        const juce::Colour ledRed{0xffff3b24};
        const juce::Colour ledGreen{0xff62e04a};
        const juce::Colour ledAmber{0xffffb516};
        const juce::Colour keyFace{0xff34373c};
    } // namespace Palette

    //==============================================================================
    // The families, one file each. Each appends its pictures to the list.
    void addPanelImages (Entries&);
    void addKnobImages (Entries&);
    void addButtonImages (Entries&);
    void addTransportImages (Entries&);
    void addMenuImages (Entries&);
    void addFaderImages (Entries&);
    void addTapeImages (Entries&);
    void addReelImages (Entries&);
    void addDisplayImages (Entries&);
    void addScreenImages (Entries&);
    void addIconImages (Entries&);
} // namespace art
