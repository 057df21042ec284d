#include "TapeEditorTestSupport.h"

#include "views/TimeRuler.h"
#include "views/TimelineMaths.h"

#include <cmath>
#include <limits>
#include <map>
#include <optional>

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
    // start, so it is drawn whole at the view's left edge (its tick, left of the
    // view, draws no line); the 0:20 tick at 435 has no room for its label on
    // its right, so it ends just before the tick.
    const auto scrolled = TimeRuler::layoutTicks (21.0f, 5000, 150, 300);
    juce::StringArray labels;

    for (const auto& t : scrolled)
    {
        EXPECT_LE (t.x, 450.0f);
        EXPECT_EQ (t.lineDrawn, t.x >= 150.0f);

        if (t.label.isNotEmpty())
            labels.add (t.label + "@" + juce::String (t.labelX));
    }

    const int width = TimeRuler::getLabelWidth ("0:20.00");
    EXPECT_EQ (labels, juce::StringArray ("0:05.00@150", "0:10.00@227", "0:15.00@332", "0:20.00@" + juce::String (433 - width)));
}

TEST (TimeRulerLayout, TheLabelCutByTheViewsLeftEdgeIsDrawnWholeThereWithItsTicksTime)
{
    struct Case
    {
        float pxPerSec;
        int vx;
        const char* firstLabel; // text@x
    };

    const Case cases[]{
        {21.0f, 150, "0:05.00@150"}, // the 0:05 tick at 120: its place 122 to 192 reaches in
        {21.0f, 192, "0:05.00@192"}, // its place ends just at the edge
        {21.0f, 193, "0:10.00@227"}, // its place ends left of the view: the next tick's label
        {21.0f, 122, "0:05.00@122"}, // beside its tick as ever
        {21.0f, 125, "0:05.00@125"},
        {0.8f, 70, "1:00@70"},        // the 1:00 tick at 63
        {752.0f, 400, "0:00.50@400"}, // the 0:00.50 tick at 391
    };

    for (const auto& c : cases)
    {
        juce::String first;

        for (const auto& t : TimeRuler::layoutTicks (c.pxPerSec, 5000, c.vx, 300))
        {
            if (t.label.isNotEmpty())
            {
                first = t.label + "@" + juce::String (t.labelX);
                break;
            }
        }

        EXPECT_EQ (first, c.firstLabel) << c.pxPerSec << " px/s from " << c.vx;
    }

    // Every scroll position at several zooms: labels whole in the view, apart,
    // each with its own tick's time; the tick whose place the edge cuts gives
    // the first label, at the edge, unless that would touch the next label.
    int atTheEdge = 0, gaveWay = 0;

    for (const float pxPerSec : {0.8f, 3.0f, 21.0f, 100.0f, 752.0f})
    {
        const int width = 5000, vw = 300;
        std::map<float, juce::String> timeOf; // tick x -> its label, from the whole ruler

        for (const auto& t : TimeRuler::layoutTicks (pxPerSec, width, 0, width))
            if (t.major && t.label.isNotEmpty())
                timeOf[t.x] = t.label;

        for (int vx = 0; vx <= 1200; ++vx)
        {
            const auto context = juce::String (pxPerSec) + " px/s from " + juce::String (vx);
            const auto ticks = TimeRuler::layoutTicks (pxPerSec, width, vx, vw);
            std::vector<const TimeRuler::Tick*> labels;

            for (const auto& t : ticks)
                if (t.label.isNotEmpty())
                    labels.push_back (&t);

            // The major tick whose place the edge cuts, if any.
            std::optional<float> cut;

            for (const auto& [x, label] : timeOf)
            {
                const int besideTick = (int) std::lround (x + 2.0f);

                if (besideTick < vx && besideTick + 70 >= vx)
                    cut = x;
            }

            for (size_t i = 0; i < labels.size(); ++i)
            {
                const auto& t = *labels[i];
                EXPECT_GE (t.labelX, vx) << t.label << ", " << context;
                EXPECT_LE (t.labelX + TimeRuler::getLabelWidth (t.label), vx + vw) << t.label << ", " << context;
                EXPECT_EQ (t.label, timeOf[t.x]) << "the label of the tick at " << t.x << ", " << context;

                if (i > 0)
                {
                    EXPECT_GE (t.labelX, labels[i - 1]->labelX + TimeRuler::getLabelWidth (labels[i - 1]->label) + TimeRuler::labelGap) << t.label << ", " << context;
                }
            }

            if (!cut.has_value() || labels.empty())
                continue;

            if (labels.front()->x == *cut)
            {
                EXPECT_EQ (labels.front()->labelX, vx) << context;
                EXPECT_FALSE (labels.front()->lineDrawn) << context;
                ++atTheEdge;
            }
            else
            {
                // Only a label that would touch it keeps it out.
                EXPECT_LT (labels.front()->labelX, vx + TimeRuler::getLabelWidth (timeOf[*cut]) + TimeRuler::labelGap) << context;
                ++gaveWay;
            }
        }
    }

    EXPECT_GT (atTheEdge, 100);
    EXPECT_GT (gaveWay, 0);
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
