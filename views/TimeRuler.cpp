#include "TimeRuler.h"

#include "TapeEditor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace
{
    struct ZoomRow
    {
        float pxPerSecBelow;
        float interval;
        int subdivisions;
        const char* format;
    };

    constexpr ZoomRow zoomRows[]{
        {1.0f, 60.0f, 2, "%i:%02.0f"},
        {2.5f, 60.0f, 10, "%i:%05.2f"},
        {8.0f, 30.0f, 10, "%i:%05.2f"},
        {20.0f, 10.0f, 10, "%i:%05.2f"},
        {70.0f, 5.0f, 5, "%i:%05.2f"},
        {200.0f, 1.0f, 10, "%i:%05.2f"},
        {999.0f, 0.5f, 5, "%i:%05.2f"},
    };

    constexpr float lastTime = 900.01f;
} // namespace

TimeRuler::TimeRuler()
    : HMComponent ("TimeRuler")
{
    setInterceptsMouseClicks (false, false);
}

std::vector<TimeRuler::Tick> TimeRuler::layoutTicks (float pxPerSec, int width, int vx, int vw)
{
    std::vector<Tick> ticks;

    if (!(pxPerSec > 0.0f))
        return ticks;

    float interval = 1.0f;
    int subdivisions = 10;
    const char* format = nullptr;

    for (const auto& row : zoomRows)
    {
        if (row.pxPerSecBelow > pxPerSec)
        {
            interval = row.interval;
            subdivisions = row.subdivisions;
            format = row.format;
            break;
        }
    }

    const int used = interval * pxPerSec / (float) subdivisions > 5.0f ? subdivisions : 2;
    const double step = (double) interval / used;
    const double endTime = std::min ((double) (width - 15) / pxPerSec, (double) lastTime);

    // Labels are drawn whole or not at all: inside the ruler and the view.
    const int right = std::min (width, vx + vw);
    int previousLabelEnd = std::numeric_limits<int>::min() / 2;

    // The label of a tick left of the view whose place reaches into it, moved
    // to the view's left edge; it gives way to the next label it would touch.
    std::optional<size_t> edgeLabel;

    const auto dropEdgeLabelBefore = [&] (int nextLabelX)
    {
        if (edgeLabel.has_value())
        {
            const auto& moved = ticks[*edgeLabel];

            if (moved.labelX + getLabelWidth (moved.label) + labelGap > nextLabelX)
                ticks.erase (ticks.begin() + (std::ptrdiff_t) *edgeLabel);

            edgeLabel.reset();
        }
    };

    for (int i = 0;; ++i)
    {
        const double t = step * i;

        if (t > endTime)
            break;

        const float x = (float) (t * pxPerSec + 15.0);

        if (x > (float) (vx + vw))
            break;

        Tick tick;
        tick.x = x;
        tick.major = i % used == 0;
        tick.lineDrawn = x >= (float) vx;

        if (tick.major && format != nullptr)
        {
            const double v = std::round (t / interval) * interval;
            const int minutes = (int) (v / 60.0);
            tick.labelX = (int) std::lround (x + 2.0f);

            if (tick.labelX + 70 >= vx && tick.labelX <= vx + vw)
                tick.label = juce::String::formatted (format, minutes, v - 60.0 * minutes);

            if (tick.label.isNotEmpty())
            {
                const int labelWidth = getLabelWidth (tick.label);

                // No room right of the tick before the ruler's or the view's end:
                // the label ends just left of its tick, when that place is free.
                if (tick.labelX + labelWidth > right)
                {
                    tick.labelX = (int) std::lround (x - 2.0f) - labelWidth;

                    if (tick.labelX < previousLabelEnd + labelGap)
                        tick.label.clear();
                }

                // Cut by the view's left edge: whole at that edge instead, still
                // saying its own tick's time, so a scrolled view shows where it
                // starts. Of two such ticks the one nearer the view keeps it.
                if (tick.label.isNotEmpty() && tick.labelX < vx && previousLabelEnd < vx && vx + labelWidth <= right)
                {
                    dropEdgeLabelBefore (std::numeric_limits<int>::min());
                    tick.labelX = vx;
                    edgeLabel = ticks.size();
                    ticks.push_back (tick);
                    continue;
                }

                if (tick.labelX < vx || tick.labelX + labelWidth > right)
                    tick.label.clear();

                if (tick.label.isNotEmpty())
                {
                    dropEdgeLabelBefore (tick.labelX);
                    previousLabelEnd = tick.labelX + labelWidth;
                }
            }
        }

        if (tick.lineDrawn || tick.label.isNotEmpty())
            ticks.push_back (tick);
    }

    return ticks;
}

juce::Font TimeRuler::getLabelFont()
{
    return juce::Font ("Arial", 10.0f, juce::Font::plain);
}

int TimeRuler::getLabelWidth (const juce::String& label)
{
    return label.isEmpty() ? 0 : (int) std::ceil (getLabelFont().getStringWidthFloat (label));
}

void TimeRuler::moveLabelsClearOf (std::vector<Tick>& ticks, const std::vector<juce::Rectangle<int>>& flags, juce::Range<int> room)
{
    auto sorted = flags;
    std::sort (sorted.begin(), sorted.end(), [] (const auto& a, const auto& b)
               { return a.getX() < b.getX(); });

    for (auto& tick : ticks)
    {
        if (tick.label.isEmpty())
            continue;

        juce::Rectangle<int> text (tick.labelX, 0, getLabelWidth (tick.label) + 1, labelHeight);

        // Left to right, so a label pushed past one flag is checked against the next.
        for (const auto& flag : sorted)
            if (text.intersects (flag))
                text.setX (flag.getRight() + 2);

        tick.labelX = text.getX();

        if (tick.labelX + getLabelWidth (tick.label) > room.getEnd())
            tick.label.clear();
    }
}

std::vector<TimeRuler::Tick> TimeRuler::getShownTicks() const
{
    auto* editor = findParentComponentOfClass<TapeEditor>();
    auto* viewport = findParentComponentOfClass<juce::Viewport>();

    if (editor == nullptr || viewport == nullptr)
        return {};

    const int vx = viewport->getViewPositionX(), vw = viewport->getViewWidth();
    auto ticks = layoutTicks (editor->getPxPerSec(), getWidth(), vx, vw);

    if (getFlagBounds)
        moveLabelsClearOf (ticks, getFlagBounds(), {vx, std::max (vx, std::min (getWidth(), vx + vw))});

    return ticks;
}

void TimeRuler::paint (juce::Graphics& g)
{
    if (findParentComponentOfClass<TapeEditor>() == nullptr || findParentComponentOfClass<juce::Viewport>() == nullptr)
        return;

    const float h = (float) getHeight();

    // Display look: black ink on the screen background.
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.drawLine (0.0f, h, (float) getWidth(), h);
    g.setFont (getLabelFont());

    for (const auto& tick : getShownTicks())
    {
        if (tick.lineDrawn)
            g.drawLine (tick.x, tick.major ? 0.0f : h - 5.0f, tick.x, h);

        if (tick.label.isNotEmpty())
            g.drawText (tick.label, tick.labelX, 0, 70, labelHeight, juce::Justification::topLeft, true);
    }
}
