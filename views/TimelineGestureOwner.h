#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Receives every press, drag and release on the timeline and its lanes and
    turns two-finger touches into panning and pinch zooming.

    The second set of operations takes a touch as its index, its position in
    screen coordinates and the event time in milliseconds; the event
    operations call them.

    Thread contract: message thread only.
*/
class TimelineGestureOwner
{
public:
    virtual ~TimelineGestureOwner() = default;

    virtual void touchDown (const juce::MouseEvent& e) = 0;
    virtual void touchDrag (const juce::MouseEvent& e) = 0;
    virtual void touchUp (const juce::MouseEvent& e) = 0;
    virtual bool isGestureActive() const = 0;
    virtual bool isSinglePointerDragAllowed() const = 0;

    virtual void touchDown (int touchIndex, juce::Point<float> screenPosition, juce::int64 timeMs) = 0;
    virtual void touchDrag (int touchIndex, juce::Point<float> screenPosition, juce::int64 timeMs) = 0;
    virtual void touchUp (int touchIndex, juce::int64 timeMs) = 0;
};
