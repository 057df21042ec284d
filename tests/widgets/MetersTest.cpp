/*
 * Tests the level meter and the drive light by writing RMS values into a LevelMeter source, taking
 * a snapshot of the component, and sampling pixels. probeSegments reads one pixel at the centre of
 * each segment of a column, bottom segment first, and records 0 for an unlit segment. The tests
 * then count colours to check segment thresholds, the stereo and compact layouts, and the
 * brightness of the drive light.
 */
#include "editor/EditorTestSupport.h"

#include "widgets/DriveMeterComponent.h"
#include "widgets/LevelMeterComponent.h"

using namespace editor_testing;

namespace
{
    juce::Image meterSnapshot (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }

    /** The colour of each segment of a column at x, from the bottom up (0 when unlit). */
    std::vector<juce::uint32> probeSegments (const LevelMeterComponent& meter, const juce::Image& image, int x)
    {
        std::vector<juce::uint32> colours;

        for (int i = 0; i < meter.segmentCount; ++i)
        {
            // Segment 0 starts segmentHeight above the bottom, each higher segment sits one
            // segmentPitch further up, and adding half the height moves the probe to the segment's
            // vertical centre.
            const int y = meter.getHeight() - meter.segmentHeight - i * meter.segmentPitch + meter.segmentHeight / 2;
            const auto c = image.getPixelAt (x + meter.segmentWidth / 2, y);
            // Transparent pixels are stored as 0, so counting 0u gives the number of unlit
            // segments.
            colours.push_back (c.getAlpha() == 0 ? 0u : c.getARGB());
        }

        return colours;
    }

    int count (const std::vector<juce::uint32>& v, juce::uint32 colour) { return (int) std::count (v.begin(), v.end(), colour); }
} // namespace

// 0.7071 is about −3 dBFS and lights 15 segments. 0.125893 is −18 dBFS and lights the 11 green
// segments only. 0.0009 is about −61 dBFS, 20·log10(0.0009), and lights nothing, the same as
// silence.
TEST (Meters, DefaultLayoutByPixelProbes)
{
    struct Case
    {
        float rms;
        int green, amber, red;
    };
    const Case cases[] = {
        {0.7071f, 11, 3, 1},   // full-scale sine, -3 dBFS
        {0.125893f, 11, 0, 0}, // -18 dBFS
        {0.0f, 0, 0, 0},       // silence
        {0.0009f, 0, 0, 0},    // below -60 dBFS
    };

    LevelMeter source;
    LevelMeterComponent meter (source);
    EXPECT_EQ (meter.getBounds(), juce::Rectangle<int> (0, 0, 9, 102));

    for (const auto& c : cases)
    {
        source.rmsLeft = source.rmsRight = c.rms;
        const auto segments = probeSegments (meter, meterSnapshot (meter), 0);
        EXPECT_EQ (count (segments, LevelMeterComponent::green), c.green) << c.rms;
        EXPECT_EQ (count (segments, LevelMeterComponent::amber), c.amber) << c.rms;
        EXPECT_EQ (count (segments, LevelMeterComponent::red), c.red) << c.rms;

        // Lit from the bottom up without gaps.
        const int lit = c.green + c.amber + c.red;
        // Checks that segment i is lit exactly when i is below the lit count, so no gap or stray
        // segment can pass.
        for (int i = 0; i < (int) segments.size(); ++i)
            EXPECT_EQ (segments[(size_t) i] != 0, i < lit) << c.rms << " segment " << i;
    }
}

// With combined off and channelOffset 12, the second column starts at x 12, so the width is 12 + 9
// = 21. The left column is fully lit at −3 dBFS, all 15 segments, and the silent right column has
// all 15 unlit.
TEST (Meters, TwoColumnsAndCompactLayout)
{
    LevelMeter source;
    source.rmsLeft = 0.7071f;
    source.rmsRight = 0.0f;

    LevelMeterComponent stereo (source);
    stereo.combined = false;
    stereo.channelOffset = 12;
    stereo.updateSize();
    EXPECT_EQ (stereo.getWidth(), 21);
    const auto image = meterSnapshot (stereo);
    EXPECT_EQ (count (probeSegments (stereo, image, 0), 0u), 0);
    EXPECT_EQ (count (probeSegments (stereo, image, 12), 0u), 15);

    LevelMeterComponent compact (source);
    // The compact layout is 8 × 39 with six segments. 1.42 RMS is about +3 dBFS and lights all
    // six. 0.004 is about −48 dBFS and lights none.
    compact.setCompactLayout();
    EXPECT_EQ (compact.getBounds(), juce::Rectangle<int> (0, 0, 8, 39));
    source.rmsLeft = source.rmsRight = 1.42f; // +3 dBFS lights all six
    const auto all = probeSegments (compact, meterSnapshot (compact), 0);
    EXPECT_EQ (count (all, LevelMeterComponent::green), 4);
    EXPECT_EQ (count (all, LevelMeterComponent::amber), 1);
    EXPECT_EQ (count (all, LevelMeterComponent::red), 1);
    source.rmsLeft = source.rmsRight = 0.004f; // below -47 dBFS: none
    EXPECT_EQ (count (probeSegments (compact, meterSnapshot (compact), 0), 0u), 6);
}

// The drive light is 8 × 8 and is probed at its centre. At 0.5 RMS it is opaque black. At 0.75 RMS
// it is a red of about half brightness, with a high red and a low green channel.
TEST (Meters, DriveLightBrightness)
{
    LevelMeter drive;
    DriveMeterComponent light (drive);
    EXPECT_EQ (light.getBounds(), juce::Rectangle<int> (0, 0, 8, 8));

    drive.rmsLeft = drive.rmsRight = 0.75f;
    const auto half = meterSnapshot (light).getPixelAt (4, 4);
    EXPECT_NEAR (half.getBrightness(), 0.5f, 0.02f);
    EXPECT_GT (half.getRed(), 100);
    EXPECT_LT (half.getGreen(), 40);

    drive.rmsLeft = drive.rmsRight = 0.5f;
    EXPECT_EQ (meterSnapshot (light).getPixelAt (4, 4).getARGB(), 0xff000000u);
}
