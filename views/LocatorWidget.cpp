/*
 * Draws one locator flag, a pentagon above a vertical line, at the time its parameter holds, and
 * moves that time when the flag is dragged. The parameter's 0–1 value maps to 0–900 seconds. The x
 * position is seconds × pixels-per-second from the parent TapeEditor, plus 15. A drag opens a host
 * change gesture and an undo transaction at mouse-down and writes the parameter on each drag
 * event, with optional snapping. endDrag closes the gesture, and mouseUp, visibilityChanged and
 * the destructor all reach it. A parameter change from any thread only requests a pending update,
 * and applyPendingUpdate later repaints both the old and the new spot.
 */
#include "LocatorWidget.h"

#include "MarkerSnapping.h"
#include "TapeEditor.h"

#include "core/Preferences.h"
#include "core/VornakiteAudioProcessor.h"
#include "widgets/ParameterEdits.h"

#include <cmath>

// Starts in seconds, so the first pending update repaints where the flag was first drawn.
LocatorWidget::LocatorWidget (VornakiteAudioProcessor& p, juce::RangedAudioParameter& param,
                              const juce::String& markerName, int offset)
    : juce::Component (markerName)
    , processor (p)
    , parameter (param)
    , name (markerName)
    , yOffset (offset)
    , shownPosition (param.getValue() * 900.0f)
{
    // The path sits in marker-local coordinates: x from -9 to 9 around the marker, y from 1 to a
    // tip at 14, where paint starts the line.
    shape.startNewSubPath (-9.0f, 1.0f);
    shape.lineTo (9.0f, 1.0f);
    shape.lineTo (9.0f, 10.0f);
    shape.lineTo (0.0f, 14.0f);
    shape.lineTo (-9.0f, 10.0f);
    shape.closeSubPath();
    parameter.addListener (this);
}

LocatorWidget::~LocatorWidget()
{
    // Closes any open host gesture if the widget is destroyed during a drag.
    endDrag();
    parameter.removeListener (this);
}

TapeEditor* LocatorWidget::getEditor() const { return findParentComponentOfClass<TapeEditor>(); }

float LocatorWidget::getPxPerSec() const
{
    auto* editor = getEditor();
    // With no TapeEditor parent, the scale falls back to 1 px per second.
    return editor != nullptr ? editor->getPxPerSec() : 1.0f;
}

int LocatorWidget::getMarkerX() const
{
    // For example, 12.5 s at 8 px/s gives 100 + 15 = 115.
    return (int) std::lround (getPositionSeconds() * getPxPerSec()) + 15;
}

void LocatorWidget::repaintAround (float t)
{
    // The strip runs from t·px − 3 to t·px + 33, which is the marker x (t·px + 15) ± 18. That
    // covers the 18 px wide flag and its outline.
    repaint ((int) std::lround (t * getPxPerSec()) - 3, 0, 36, getHeight());

    // Runs on every repaint here, including each drag step and each pending update.
    if (onMoved)
        onMoved();
}

juce::Rectangle<int> LocatorWidget::getFlagBounds() const
{
    if (!isVisible())
        return {};

    // The pentagon's box is moved to the marker and yOffset, then grown by 1 px on each side.
    return shape.getBounds().getSmallestIntegerContainer().translated (getMarkerX(), yOffset).expanded (1);
}

bool LocatorWidget::hitTest (int x, int y)
{
    // Only the pentagon, with 1 px tolerance, takes clicks. The line and the rest of the component
    // let clicks pass to whatever lies beneath.
    return shape.contains (juce::Point<float> ((float) x, (float) y) - juce::Point<float> ((float) getMarkerX(), (float) yOffset), 1.0f);
}

void LocatorWidget::mouseDown (const juce::MouseEvent& e)
{
    // Setting lastDrawnPosition makes the first drag step erase the flag at its starting spot.
    dragStartPosition = lastDrawnPosition = getPositionSeconds();
    dragging = true;
    parameter.beginChangeGesture();
    // Every writeParameter call in this drag goes to the same undo manager, so the whole drag
    // undoes as one step.
    processor.getUndoManager().beginNewTransaction ("Change " + parameter.getName (20));
    mouseDownX = e.x;
    // The snap preference is read once per drag. Ctrl is still checked on each event.
    snapEnabled = getSharedPreferences()->isSnapEnabled();

    if (auto* editor = getEditor())
    {
        editor->resetAutoScroll();
        editor->showTimeDisplay (true, "Position");
        editor->setTimeDisplayValue (dragStartPosition);
    }
}

void LocatorWidget::mouseDrag (const juce::MouseEvent& e)
{
    auto* editor = getEditor();

    if (!dragging || editor == nullptr)
        return;

    // Keeps mouseDrag arriving every 30 ms while the button is held, so auto-scroll goes on even
    // when the mouse is still.
    beginDragAutoRepeat (30);

    if (lastDrawnPosition >= 0.0f)
        repaintAround (lastDrawnPosition);

    const int scrolled = editor->autoScrollForDrag (e, true);
    const float px = editor->getPxPerSec();
    // The mouse offset plus the editor's scroll is turned into seconds. For example, a start of 10
    // s, 20 px/s, 40 px moved and 60 px scrolled gives 10 + 100/20 = 15 s.
    float t = dragStartPosition + (float) (e.x + scrolled - mouseDownX) / px;

    // Targets are the track starts and ends, plus the play head while the tape is stopped.
    if (marker_snapping::isSnapping (snapEnabled))
        t = marker_snapping::snap (t, px, marker_snapping::collectTargets (processor, marker_snapping::Extra::transportPositionWhenStopped));

    // Clamping to 0–900 s keeps the normalised write inside 0–1.
    t = juce::jlimit (0.0f, 900.0f, t);
    writeParameter (parameter, t / 900.0f, &processor.getParameterTree(), &processor.getUndoManager());
    editor->setTimeDisplayValue (t);
    repaintAround (t);
    lastDrawnPosition = t;
}

void LocatorWidget::mouseUp (const juce::MouseEvent&)
{
    // Auto-repeat is stopped even when no drag is active.
    beginDragAutoRepeat (0);

    if (!dragging)
        return;

    if (lastDrawnPosition >= 0.0f)
        repaintAround (lastDrawnPosition);

    endDrag();

    if (auto* editor = getEditor())
    {
        editor->resetAutoScroll();
        editor->updateTimelineLength (0.0f);
        editor->showTimeDisplay (false, {});
    }

    // The final parameter value can differ from the last drawn drag value, so the flag is
    // repainted there.
    repaintAround (getPositionSeconds());
    lastDrawnPosition = -1.0f;
}

void LocatorWidget::endDrag()
{
    if (dragging)
    {
        dragging = false;
        parameter.endChangeGesture();
    }
}

void LocatorWidget::visibilityChanged()
{
    // Hidden mid-drag (a patch loads): the host's gesture must not stay open.
    if (!isVisible() && dragging)
    {
        endDrag();

        if (auto* editor = getEditor())
            editor->showTimeDisplay (false, {});

        lastDrawnPosition = -1.0f;
    }
}

void LocatorWidget::parameterValueChanged (int, float)
{
    // Safe from the audio thread only because it does nothing more than raise a flag.
    update.request();
}

void LocatorWidget::applyPendingUpdate()
{
    const float old = shownPosition;
    shownPosition = getPositionSeconds();

    if (old >= 0.0f)
        repaintAround (old);

    repaintAround (shownPosition);
}

void LocatorWidget::paint (juce::Graphics& g)
{
    const int x = getMarkerX();
    auto moved = shape;
    // A translated copy is drawn, so `shape` stays at the origin for hitTest and getFlagBounds.
    moved.applyTransform (juce::AffineTransform::translation ((float) x, (float) yOffset));

    // Display look: clip green with black ink.
    g.setColour (juce::Colour (0xFF64A45B));
    g.fillPath (moved);
    g.setColour (juce::Colours::black);
    g.strokePath (moved, stroke);
    g.setFont (juce::Font ("Arial", 10.0f, juce::Font::plain));
    // The name is centred on the marker in a 20×12 box inside the flag.
    g.drawText (name, x - 10, yOffset, 20, 12, juce::Justification::centred, true);
    // The line runs from the flag's tip down to the bottom of the component.
    g.drawLine ((float) x, (float) (yOffset + 14), (float) x, (float) getHeight());
}
