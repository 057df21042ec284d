/*
 * Paints the waveform recorded so far on the lane's track, as filled min/max envelopes over a dark
 * band. Painting runs in order: thin the recorded points to one per pixel column, newest first,
 * while keeping every run boundary. Restore chronological order, group neighbouring points into
 * runs, then fill each run, or draw a single end bar for a lone point. Lane, editor and transport
 * supply geometry, zoom and tape length, and the timeline pane supplies the play head that cuts
 * the newest run while a take records.
 */
#include "TapeTrackLaneRecordingPreview.h"

#include "TapeEditor.h"

#include "core/VornakiteAudioProcessor.h"

#include <cmath>
#include <optional>

namespace
{
    const juce::Colour green (0xFF64A45B);
    const juce::Colour darkGreen (0xFF22361E);

    struct Point
    {
        float x;
        const TapeSegment* source;
    };
} // namespace

TapeTrackLane::RecordingPreviewView::RecordingPreviewView (TapeTrackLane& owner)
    : HMComponent ("RecordingPreviewView")
    , lane (owner)
{
    // Clicks fall through to the lane underneath; the preview only draws.
    setInterceptsMouseClicks (false, false);
}

void TapeTrackLane::RecordingPreviewView::paint (juce::Graphics& g)
{
    auto& recordingTrack = *lane.track;
    const auto points = recordingTrack.getRecordedSegments();
    auto* editor = lane.findParentComponentOfClass<TapeEditor>();
    const int H = lane.getHeight();

    // The band is the lane height less 8 px, so a lane 8 px tall or less has nothing to draw in.
    if (points.empty() || editor == nullptr || !(editor->getPxPerSec() > 0.0f) || H - 8 <= 0)
        return;

    const float px = editor->getPxPerSec();
    const float vx = (float) getX();
    const float L = lane.processor.getTransport().getEffectiveTapeLength();
    const float centreY = (float) H * 0.5f, halfH = (float) (H - 8) * 0.5f, top = centreY - halfH;
    const float bandHeight = (float) (H - 8);
    // Points further apart than this start a new run: 0.1 s of tape, at least 8 px, e.g. 100 px/s
    // gives 10 px.
    const float maxJump = std::max (px * 0.1f, 8.0f);

    std::optional<float> cutX;

    // The play head's x is turned into this view's coordinates, like every point x below.
    if (recordingTrack.isRecordingTake())
        if (auto* pane = lane.findParentComponentOfClass<TimeLinePane>())
            cutX = pane->getPlayHead().getX() - vx;

    // Thinning: one point per column, the newest recorded there. The columns
    // cover the tape, limited to the view and two columns beyond it.
    const int firstColumn = std::max ((int) std::floor (15.0f - vx) - 2, -2);
    // Example: vx 0, 100 px/s, 10 s of tape gives columns 13 to 1017, then capped at the width
    // plus 2.
    const int lastColumn = std::min ((int) std::ceil (15.0f - vx + L * px) + 2, getWidth() + 2);

    if (lastColumn < firstColumn)
        return;

    std::vector<bool> taken ((size_t) (lastColumn - firstColumn + 1), false);
    std::vector<Point> kept;
    const int count = (int) points.size();

    // Walking from the newest point back makes the first point to claim a column the newest one
    // there.
    for (int i = count - 1; i >= 0; --i)
    {
        const auto& p = points[(size_t) i];
        const float x = (float) std::lround (15.0f - vx + px * p.position);
        const int column = (int) x;

        if (column < firstColumn || column > lastColumn)
            continue;

        const bool endOfAll = i == 0 || i == count - 1;
        // A point next to one of another segment bounds a run and is kept even in a taken column,
        // so runs never lose their ends.
        const bool endOfRun = (i > 0 && points[(size_t) i - 1].segment != p.segment) || (i + 1 < count && points[(size_t) i + 1].segment != p.segment);
        const bool columnTaken = taken[(size_t) (column - firstColumn)];

        if (endOfAll || endOfRun || !columnTaken)
        {
            taken[(size_t) (column - firstColumn)] = true;
            kept.push_back ({x, &p});
        }
    }

    // Runs and the envelope path below need the points oldest first again.
    std::reverse (kept.begin(), kept.end());

    if (kept.empty())
        return;

    // Level 1 maps to the band top, -1 to its bottom; with H 67 that is y 4 and y 63.
    const auto levelY = [&] (float level)
    { return centreY - juce::jlimit (-1.0f, 1.0f, level) * halfH; };

    const auto drawEndBar = [&] (const Point& p)
    {
        g.setColour (darkGreen);
        g.fillRect (p.x - 1.0f, top, 2.0f, bandHeight);
        const float yMax = levelY (p.source->maximum), yMin = levelY (p.source->minimum);

        // The green level bar is drawn only when it is at least 1 px tall.
        if (yMin - yMax >= 1.0f)
        {
            g.setColour (green);
            g.fillRect (p.x - 1.0f, yMax, 2.0f, yMin - yMax);
        }
    };

    // Two points join only within one segment and direction, within maxJump, and when the second
    // lies on the side the pass moves toward.
    const auto joins = [maxJump] (const Point& a, const Point& b)
    {
        if (a.source->segment != b.source->segment || a.source->reversed != b.source->reversed)
            return false;

        if (std::abs (b.x - a.x) > maxJump)
            return false;

        return b.source->reversed ? b.x <= a.x : b.x >= a.x;
    };

    // The newest pass is cut at the play head only while its newest point
    // lies there. Once the head jumped and the pass has not yet recorded at
    // its new place, the run that point ends is over: it is drawn whole, as
    // are the runs before it.
    const TapeSegment* newest = &points.back();
    const float newestX = 15.0f - vx + px * newest->position;

    if (cutX.has_value() && std::abs (newestX - *cutX) > maxJump)
        cutX.reset();

    size_t i = 0;

    while (i < kept.size())
    {
        size_t j = i;

        // Grows the run while each next kept point joins the one before it.
        while (j + 1 < kept.size() && joins (kept[j], kept[j + 1]))
            ++j;

        // Restores the clip after each run so the cut applies to the newest run alone.
        juce::Graphics::ScopedSaveState saved (g);

        if (cutX.has_value() && kept[j].source == newest)
        {
            // A reversed pass keeps what lies right of the head, a forward pass what lies left of
            // it plus one pixel.
            if (newest->reversed)
                g.reduceClipRegion (juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (*cutX), 0, getWidth(), getHeight()));
            else
                g.reduceClipRegion (juce::Rectangle<int>::leftTopRightBottom (0, 0, (int) std::ceil (*cutX) + 1, getHeight()));
        }

        if (j > i)
        {
            const float left = std::min (kept[i].x, kept[j].x), right = std::max (kept[i].x, kept[j].x);
            g.setColour (darkGreen);
            g.fillRect (left, top, right - left, bandHeight);

            juce::Path wave;
            // The outline goes along the maxima left to right, then back along the minima, so one
            // closed path fills the envelope.
            wave.startNewSubPath (kept[i].x, levelY (kept[i].source->maximum));

            for (size_t k = i + 1; k <= j; ++k)
                wave.lineTo (kept[k].x, levelY (kept[k].source->maximum));

            for (size_t k = j + 1; k-- > i;)
                wave.lineTo (kept[k].x, levelY (kept[k].source->minimum));

            wave.closeSubPath();
            g.setColour (green);
            g.fillPath (wave);

            drawEndBar (kept[i]);
            drawEndBar (kept[j]);
        }
        else
        {
            drawEndBar (kept[i]);
        }

        i = j + 1;
    }
}
