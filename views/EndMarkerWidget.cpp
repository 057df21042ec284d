/*
 * Draws a line and a left-pointing triangle at the tape length and lets the triangle be dragged.
 * Seconds become x as seconds times the editor's pixels per second plus a 15 px margin. mouseDown
 * opens the host gesture and an undo transaction, sets the tape length mode and shows the time
 * display. mouseDrag writes the snapped, clamped length through the parameter. mouseUp, hiding the
 * widget or destroying it all end the gesture through endDrag, which acts at most once per drag.
 */
#include "EndMarkerWidget.h"

#include "MarkerSnapping.h"
#include "TapeEditor.h"

#include "core/Preferences.h"
#include "core/VornakiteAudioProcessor.h"
#include "widgets/ParameterEdits.h"

#include <cmath>

EndMarkerWidget::EndMarkerWidget (VornakiteAudioProcessor& p, juce::RangedAudioParameter& tapeLength)
    : juce::Component ("EndMarker")
    , processor (p)
    , parameter (tapeLength)
{
    // The triangle is built at x 0, relative to the marker line. It spans y 10.5 to 21.5 with its
    // tip 11 px to the left at y 16.5.
    shape.startNewSubPath (0.0f, 10.5f);
    shape.lineTo (0.0f, 21.5f);
    shape.lineTo (-11.0f, 16.5f);
    shape.closeSubPath();
}

EndMarkerWidget::~EndMarkerWidget() { endDrag(); }

TapeEditor* EndMarkerWidget::getEditor() const { return findParentComponentOfClass<TapeEditor>(); }

float EndMarkerWidget::getPxPerSec() const
{
    auto* editor = getEditor();
    // Without a TapeEditor parent, 1 px per second keeps the conversion defined.
    return editor != nullptr ? editor->getPxPerSec() : 1.0f;
}

float EndMarkerWidget::getTapeLength() const { return processor.getTransport().getTapeLength(); }

void EndMarkerWidget::repaintAround (float t)
{
    // A 37 px strip starting 24 px left of the line covers both the triangle and the 2 px line.
    // For example, 10 s at 50 px/s puts the line at 515 and repaints 491 to 528.
    repaint ((int) std::lround (t * getPxPerSec() + 15.0f) - 24, 0, 37, getHeight());
}

bool EndMarkerWidget::hitTest (int x, int y)
{
    // While the length is locked the marker takes no hits, so clicks pass to components beneath
    // it.
    if (processor.getTransport().isTapeLengthLocked())
        return false;

    const float markerX = getTapeLength() * getPxPerSec() + 15.0f;
    // The point is shifted into the triangle's own coordinates, where the line sits at x 0.
    return shape.contains ((float) x - markerX, (float) y, 1.0f);
}

void EndMarkerWidget::mouseDown (const juce::MouseEvent& e)
{
    if (processor.getTransport().isTapeLengthLocked())
        return;

    dragging = true;
    // The snap preference is read once per drag, so changing it mid-drag has no effect until the
    // next drag.
    snapEnabled = getSharedPreferences()->isSnapEnabled();
    mouseDownX = e.x;
    startLength = getTapeLength();
    parameter.beginChangeGesture();
    processor.getUndoManager().beginNewTransaction ("Change Tape Length");
    processor.setTapeLengthMode (0, true);
    repaint();

    if (auto* editor = getEditor())
    {
        editor->resetAutoScroll();
        editor->showTimeDisplay (true, "Duration");
        editor->setTimeDisplayValue (startLength);
    }
}

void EndMarkerWidget::mouseDrag (const juce::MouseEvent& e)
{
    auto* editor = getEditor();

    if (!dragging || editor == nullptr)
        return;

    beginDragAutoRepeat (30);
    repaintAround (getTapeLength());

    const int scrolled = editor->autoScrollForDrag (e, true);
    const float px = editor->getPxPerSec();
    // The length comes from the mouse offset plus what the editor auto-scrolled. For example, a
    // start of 10 s, 100 px of mouse travel and 50 px of scroll at 50 px/s gives 13 s.
    float t = startLength + (float) (e.x + scrolled - mouseDownX) / px;

    if (marker_snapping::isSnapping (snapEnabled))
        t = marker_snapping::snap (t, px, marker_snapping::collectTargets (processor, marker_snapping::Extra::transportPositionWhenStopped));

    // The length is clamped to 0.1–900 s and mapped linearly to the parameter's 0..1 range, e.g.
    // 450.05 s becomes 0.5.
    t = juce::jlimit (0.1f, 900.0f, t);
    writeParameter (parameter, (t - 0.1f) / 899.9f, &processor.getParameterTree(), &processor.getUndoManager());
    editor->setTimeDisplayValue (t);
    repaintAround (t);
}

void EndMarkerWidget::mouseUp (const juce::MouseEvent&)
{
    // Auto-repeat stops on every release, even one that began no drag.
    beginDragAutoRepeat (0);

    if (!dragging)
        return;

    // The strip at the current length is repainted both before and after the editor updates its
    // timeline.
    repaintAround (getTapeLength());
    endDrag();

    if (auto* editor = getEditor())
    {
        editor->resetAutoScroll();
        editor->updateTimelineLength (0.0f);
        editor->showTimeDisplay (false, {});
    }

    repaintAround (getTapeLength());
}

void EndMarkerWidget::endDrag()
{
    // The flag makes the gesture end once, whichever of mouseUp, hiding or destruction comes
    // first.
    if (dragging)
    {
        dragging = false;
        parameter.endChangeGesture();
    }
}

void EndMarkerWidget::visibilityChanged()
{
    // Hiding mid-drag may mean no mouseUp follows. Without this, the host gesture and the time
    // display would stay open.
    if (!isVisible() && dragging)
    {
        endDrag();

        if (auto* editor = getEditor())
            editor->showTimeDisplay (false, {});
    }
}

void EndMarkerWidget::paint (juce::Graphics& g)
{
    const float x = getTapeLength() * getPxPerSec() + 15.0f;

    // Display look: black ink, faint while the tape is linear.
    g.setColour (juce::Colours::black.withAlpha (processor.isLinearTapeMode() ? 0.3f : 0.8f));
    // The line starts at the triangle's top and runs down the lane.
    g.drawLine (x, 10.5f, x, 299.0f, 2.0f);
    g.fillPath (shape, juce::AffineTransform::translation (x, 0.0f));
}
