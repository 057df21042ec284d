#pragma once

#include "common/PulseTimer.h"
#include "widgets/RepaintCounting.h"

#include <juce_gui_basics/juce_gui_basics.h>

class VornakiteAudioProcessor;
class TapeEditor;

/** The play head over the timeline: a line at the transport's position with
    a handle under the ruler. While the tape stands still the handle can be
    dragged; the tape goes to the released position. A 30 Hz timer follows
    the transport and drives the tape editor's following of recordings.

    Thread contract: message thread only.
*/
class PlayHeadWidget : public juce::Component,
                       public PulseTimer,
                       public RepaintCounting
{
public:
    explicit PlayHeadWidget (VornakiteAudioProcessor& processor);
    ~PlayHeadWidget() override;

    static juce::Path makeHandlePath (float x);

    float timeToX (float t) const;
    float updatePosition (float pxPerSec);
    void repaintHandle();

    float getX() const noexcept { return x; }
    bool isDragging() const noexcept { return dragging; }
    float getDragTime() const noexcept { return dragTime; }

    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;
    void visibilityChanged() override;

private:
    TapeEditor* getEditor() const;
    float getPxPerSec() const;

    VornakiteAudioProcessor& processor;
    bool dragging = false;
    bool snapEnabled = true;
    float dragTime = 0.0f;
    float dragStartTime = 0.0f;
    int mouseDownX = 0;
    float x = -10000.0f;
    bool shownMoving = false; // whether the last tick's picture showed a moving tape
    bool holdAfterRelease = false;
    float positionAtRelease = 0.0f;
};
