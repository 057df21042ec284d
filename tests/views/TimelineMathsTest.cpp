#include "TapeEditorTestSupport.h"

#include "views/TimeRuler.h"
#include "views/TimelineMaths.h"

#include <limits>

using namespace tape_editor_testing;

TEST (TimelineMaths, ZoomPositionOfASpanAndBack)
{
    struct Case
    {
        float visible, maximum, position;
    };

    const Case cases[]{
        {0.5f, 900.0f, 1.0f},   // below one second: fully zoomed in
        {900.0f, 900.0f, 0.0f}, // the maximum: fully out
        {1.0f, 900.0f, 1.0f},
        {5.0f, 1.0f, 0.0f}, // nothing to zoom: 0/0 gives 0
        {std::numeric_limits<float>::quiet_NaN(), 900.0f, 0.0f},
        {1000.0f, 900.0f, 0.0f}, // beyond the maximum: clamped
    };

    for (const auto& c : cases)
        EXPECT_NEAR (timeline::zoomPositionFor (c.visible, c.maximum), c.position, 1.0e-6f) << c.visible << " of " << c.maximum;

    for (const float m : {2.0f, 65.0f, 985.0f})
    {
        for (const float z : {0.0f, 0.1f, 0.37f, 0.5f, 0.9f, 1.0f})
        {
            const float v = timeline::visibleSecondsFor (z, m);
            EXPECT_NEAR (timeline::zoomPositionFor (v, m), z, 1.0e-5f) << z << " of " << m;
        }
    }
}

TEST (TimelineMaths, VisibleSecondsAddBothMargins)
{
    EXPECT_FLOAT_EQ (timeline::toVisibleSeconds (687.0f, 752), 752.0f);
    EXPECT_FLOAT_EQ (timeline::toVisibleSeconds (687.0f, 0), 752.0f); // unsized: 752
    EXPECT_FLOAT_EQ (timeline::toVisibleSeconds (30.0f, 65), 30.0f);  // no room for the margins
    EXPECT_FLOAT_EQ (timeline::toVisibleSeconds (30.0f, 40), 30.0f);
}

TEST (TimeRulerLayout, TicksAndLabelsPerZoomRow)
{
    struct Case
    {
        float pxPerSec;
        const char* firstLabel;
        const char* secondLabel;
        float majorSpacing, minorSpacing;
    };

    const Case cases[]{
        {0.8f, "0:00", "1:00", 48.0f, 24.0f},
        {3.0f, "0:00.00", "0:30.00", 90.0f, 9.0f},
        {21.0f, "0:00.00", "0:05.00", 105.0f, 21.0f},
        {1.6f, "0:00.00", "1:00.00", 96.0f, 9.6f}, // 60 s in 10 is 9.6 px: all 10 drawn
        {1.0f, "0:00.00", "1:00.00", 60.0f, 6.0f},
        {0.99f, "0:00", "1:00", 59.4f, 29.7f},
        {752.0f, "0:00.00", "0:00.50", 376.0f, 75.2f},
    };

    for (const auto& c : cases)
    {
        const auto ticks = TimeRuler::layoutTicks (c.pxPerSec, 5000, 0, 5000);
        std::vector<TimeRuler::Tick> majors;

        for (const auto& t : ticks)
            if (t.major)
                majors.push_back (t);

        ASSERT_GE (majors.size(), 2u) << c.pxPerSec;
        ASSERT_GE (ticks.size(), 2u);
        EXPECT_EQ (majors[0].label, c.firstLabel) << c.pxPerSec;
        EXPECT_EQ (majors[1].label, c.secondLabel) << c.pxPerSec;
        EXPECT_FLOAT_EQ (majors[0].x, 15.0f);
        EXPECT_NEAR (majors[1].x - majors[0].x, c.majorSpacing, 1.0e-3f) << c.pxPerSec;
        EXPECT_NEAR (ticks[1].x - ticks[0].x, c.minorSpacing, 1.0e-3f) << c.pxPerSec;
    }
}

TEST (TimeRulerLayout, StopsAtTheTapeEndAndDrawsOnlyWholeLabels)
{
    // A pane far wider than the tape: nothing past 900.01 s.
    const auto ticks = TimeRuler::layoutTicks (1.0f, 2000, 0, 2000);
    EXPECT_LE (ticks.back().x, 900.01f + 15.0f);
    EXPECT_FLOAT_EQ (ticks.back().x, 915.0f);

    // A view from 150 to 450: the 0:05 label (x 122) would be cut at the view's
    // start and is left out with its tick; the 0:20 tick at 435 has no room for
    // its label on its right, so it ends just before the tick.
    const auto scrolled = TimeRuler::layoutTicks (21.0f, 5000, 150, 300);
    juce::StringArray labels;

    for (const auto& t : scrolled)
    {
        EXPECT_LE (t.x, 450.0f);
        EXPECT_TRUE (t.lineDrawn);

        if (t.label.isNotEmpty())
            labels.add (t.label + "@" + juce::String (t.labelX));
    }

    const int width = TimeRuler::getLabelWidth ("0:20.00");
    EXPECT_EQ (labels, juce::StringArray ("0:10.00@227", "0:15.00@332", "0:20.00@" + juce::String (433 - width)));
}

TEST (TimelineMaths, AutoScrollStepsRampFromSlowToFast)
{
    struct Case
    {
        float depth;
        double seconds;
        int step;
    };

    const Case cases[]{
        {0.25f, 0.0, 2}, {0.25f, 1.5, 2}, {0.25f, 5.5, 138}, {0.25f, 60.0, 138}, {0.75f, 0.0, 14}, {0.75f, 5.5, 213}, {-0.75f, 0.0, -14}, {-1.0f, 5.5, -240}, {0.01f, 0.0, 1}};

    for (const auto& c : cases)
        EXPECT_EQ (timeline::autoScrollStep (c.depth, c.seconds), c.step) << c.depth << " after " << c.seconds;
}
