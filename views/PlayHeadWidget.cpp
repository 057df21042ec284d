/*
 * Draws the play head and lets the user drag it to a new time, which the transport receives as a
 * locate at mouse-up. The timer tick re-reads the transport position, repaints only the strips
 * that changed, and asks the editor to follow the head. Times map to pixels as t × pxPerSec + 15,
 * with pxPerSec from the enclosing TapeEditor. x starts at -10000, and every draw and repaint path
 * skips it while it is at or below -9999.
 */
#include "PlayHeadWidget.h"

#include "MarkerSnapping.h"
#include "TapeEditor.h"

#include "core/Preferences.h"
#include "core/VornakiteAudioProcessor.h"

#include <cmath>

PlayHeadWidget::PlayHeadWidget (VornakiteAudioProcessor& p)
    : juce::Component ("PlayHead")
    , processor (p)
{
}

PlayHeadWidget::~PlayHeadWidget() { stopTimer(); }

TapeEditor* PlayHeadWidget::getEditor() const { return findParentComponentOfClass<TapeEditor>(); }

float PlayHeadWidget::getPxPerSec() const
{
    auto* editor = getEditor();
    // Outside a TapeEditor the scale falls back to 1 px per second.
    return editor != nullptr ? editor->getPxPerSec() : 1.0f;
}

juce::Path PlayHeadWidget::makeHandlePath (float hx)
{
    juce::Path path;
    // A downward triangle 11 px wide from y 21.5 to its tip at 32, overlapping the line that
    // starts at 31.
    path.addTriangle (hx - 5.5f, 21.5f, hx + 5.5f, 21.5f, hx, 32.0f);
    return path;
}

float PlayHeadWidget::timeToX (float t) const { return t * getPxPerSec() + 15.0f; }

float PlayHeadWidget::updatePosition (float pxPerSec)
{
    float pos = processor.getTransport().getPosition();

    // After a release the transport can still report the old position; while it does, the head
    // stays at the released time, and any other position ends the hold.
    if (holdAfterRelease && std::abs (pos - positionAtRelease) <= 0.000001f)
        pos = dragTime;
    else
        holdAfterRelease = false;

    x = pos * pxPerSec + 15.0f;
    return x;
}

void PlayHeadWidget::repaintHandle()
{
    if (x > -9999.0f)
        repaint ((int) std::floor (x) - 12, 0, 25, getHeight());

    if (dragging)
        repaint ((int) std::floor (timeToX (dragTime)) - 12, 0, 25, getHeight());
}

bool PlayHeadWidget::hitTest (int px, int py)
{
    auto& transport = processor.getTransport();

    // While the tape moves the handle takes no clicks; clicks still arrive through PlayHeadStrip,
    // which calls mouseDown directly.
    if (transport.isTapeMoving())
        return false;

    return makeHandlePath (timeToX (transport.getPosition())).contains ((float) px, (float) py, 1.0f);
}

void PlayHeadWidget::mouseDown (const juce::MouseEvent& e)
{
    auto& transport = processor.getTransport();
    dragging = true;
    snapEnabled = getSharedPreferences()->isSnapEnabled();
    mouseDownX = e.x;

    auto* editor = getEditor();

    if (editor != nullptr)
        editor->resetAutoScroll();

    float t;
    const auto handle = makeHandlePath (timeToX (transport.getPosition()));

    if (handle.contains (e.position, 1.0f))
    {
        t = transport.getPosition();
    }
    else
    {
        const float px = getPxPerSec();
        t = juce::jlimit (0.0f, 900.0f, (e.position.x - 15.0f) / px);
        // A click off the handle jumps there: at 100 px/s, x 265 gives t 2.5 and mouseDownX is
        // reset to 265, so the drag measures from that time.
        mouseDownX = (int) std::lround (t * px) + 15;
    }

    dragStartTime = dragTime = t;

    if (editor != nullptr)
    {
        editor->showTimeDisplay (true, "Position");
        editor->setTimeDisplayValue (t);
    }
}

void PlayHeadWidget::mouseDrag (const juce::MouseEvent& e)
{
    auto* editor = getEditor();

    if (!dragging || editor == nullptr)
        return;

    // Repeated drag events keep auto-scroll running while the mouse rests at the edge.
    beginDragAutoRepeat (30);

    const int scrolled = editor->autoScrollForDrag (e, false);
    const float px = editor->getPxPerSec();
    // Adding the scrolled distance keeps the time under the mouse as the view scrolls.
    float t = dragStartTime + (float) (e.x + scrolled - mouseDownX) / px;

    if (marker_snapping::isSnapping (snapEnabled))
        t = marker_snapping::snap (t, px, marker_snapping::collectTargets (processor, marker_snapping::Extra::locators));

    repaintHandle();
    t = t > 0.0f ? std::min (t, processor.getTransport().getEffectiveTapeLength()) : 0.0f;
    dragTime = t;
    editor->setTimeDisplayValue (t);
    repaintHandle();
}

void PlayHeadWidget::mouseUp (const juce::MouseEvent&)
{
    beginDragAutoRepeat (0);

    if (!dragging)
        return;

    auto& transport = processor.getTransport();
    positionAtRelease = transport.getPosition();
    holdAfterRelease = std::abs (dragTime - positionAtRelease) > 0.000001f;
    repaintHandle();
    // Moving x before the locate keeps the line from flashing back to the old position.
    x = timeToX (dragTime);
    transport.locatorTriggered (dragTime);
    dragging = false;

    if (auto* editor = getEditor())
    {
        editor->resetAutoScroll();
        editor->showTimeDisplay (false, {});
    }

    repaintHandle();
}

void PlayHeadWidget::visibilityChanged()
{
    // Hiding mid-drag ends the drag without a locate.
    if (!isVisible() && dragging)
    {
        dragging = false;

        if (auto* editor = getEditor())
            editor->showTimeDisplay (false, {});
    }
}

void PlayHeadWidget::timerCallback()
{
    auto* editor = getEditor();

    if (editor == nullptr)
        return;

    editor->followPlayHead();

    const float old = x;
    updatePosition (editor->getPxPerSec());

    // A head standing still (and not dragged) shows the same picture: no repaint.
    const bool moving = processor.getTransport().isTapeMoving();

    // A still, undragged head in the same moving state looks unchanged, so nothing repaints.
    if (!dragging && x == old && moving == shownMoving)
        return;

    shownMoving = moving;
    countRepaint();

    if (processor.getTransport().isRecording() && old > -9999.0f && x > -9999.0f)
    {
        const int left = (int) std::floor (std::min (old, x)) - 12;
        // While recording, the whole span between old and new x repaints: old 100.3, new 140.7
        // gives left 88, width 66.
        repaint (left, 0, (int) std::ceil (std::max (old, x)) - (int) std::floor (std::min (old, x)) + 25, getHeight());
    }
    else if (old > -9999.0f)
    {
        repaint ((int) std::floor (old) - 12, 0, 25, getHeight());
    }

    repaintHandle();
}

void PlayHeadWidget::paint (juce::Graphics& g)
{
    const bool moving = processor.getTransport().isTapeMoving();

    // Display look: black ink.
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    float drawnX = x;

    // While a still tape is dragged, only the drag line shows.
    if ((!dragging || moving) && x > -9999.0f)
        g.drawLine (x, 31.0f, x, 299.0f);

    if (dragging)
    {
        drawnX = timeToX (dragTime);
        g.drawLine (drawnX, 31.0f, drawnX, 299.0f);
    }

    if (drawnX > -9999.0f)
        g.fillPath (makeHandlePath (drawnX));
}
