/*
 * Holds the ruler, four track lanes and the locator, end-marker and play-head overlays, and keeps
 * them in step with the tape length and zoom. Length changes arrive from the tape-length
 * parameter, deferred through a pending update unless the length is locked, or from the
 * processor's UI listener, posted to the message thread. Both end in tapeLengthChanged, which
 * compares against cachedTapeLength to repaint only the areas the change touches. A mouse drag
 * picks zoom or scroll from its first clear movement and keeps that choice until release. While a
 * touch gesture is active the mouse handlers stop after forwarding the event.
 */
#include "TimeLinePane.h"

#include "TapeEditor.h"

#include "core/ParameterIDs.h"
#include "widgets/EditorHelpers.h"

#include <cmath>

namespace
{
    // Looked up both for the end marker in the initialiser list and for the listener pointer, so
    // both use the same parameter.
    juce::RangedAudioParameter& tapeLengthOf (juce::AudioProcessorValueTreeState& parameters)
    {
        auto* parameter = parameters.getParameter (ParameterIDs::tapeLength);
        jassert (parameter != nullptr);
        return *parameter;
    }
} // namespace

TimeLinePane::TimeLinePane (VornakiteAudioProcessor& p, juce::AudioProcessorValueTreeState& tree)
    : HMComponent ("TimeLinePane")
    , processor (p)
    , parameters (tree)
    , playHead (p)
    , endMarker (p, tapeLengthOf (tree))
{
    static constexpr int offsets[]{15, 7, 0};

    for (int i = 0; i < 3; ++i)
    {
        const juce::String id = ParameterIDs::locatorPositionPrefix + juce::String (i + 1);
        auto* parameter = parameters.getParameter (id);
        jassert (parameter != nullptr);
        locatorWidgets[(size_t) i] = std::make_unique<LocatorWidget> (processor, *parameter, "L" + juce::String (i + 1), offsets[i]);
        // The ruler reads locator flags through getFlagBounds, so it must redraw when a locator
        // moves.
        locatorWidgets[(size_t) i]->onMoved = [this]
        { ruler.repaint(); };
    }

    // Only locators whose flag bounds are non-empty are reported to the ruler.
    ruler.getFlagBounds = [this]
    {
        std::vector<juce::Rectangle<int>> shown;

        for (auto& widget : locatorWidgets)
            if (const auto flag = widget->getFlagBounds(); !flag.isEmpty())
                shown.push_back (flag);

        return shown;
    };

    playHead.startTimerHz (30);

    for (int i = 0; i < 4; ++i)
    {
        // All lanes share one overview resource object.
        lanes[(size_t) i] = std::make_unique<TapeTrackLane> (i + 1, processor, overviewResources, *this);
        addAndMakeVisible (*lanes[(size_t) i]);
    }

    addAndMakeVisible (ruler);
    addAndMakeVisible (playHeadStrip);
    // Later children sit in front: L1 over L2 over L3, with the end marker and play head above all
    // of them.
    addAndMakeVisible (*locatorWidgets[2]);
    addAndMakeVisible (*locatorWidgets[1]);
    addAndMakeVisible (*locatorWidgets[0]);
    addAndMakeVisible (endMarker);
    addAndMakeVisible (playHead);

    // Seeds the old length that the first tapeLengthChanged compares against.
    cachedTapeLength = processor.getTransport().getTapeLength();
    tapeLengthParameter = &tapeLengthOf (parameters);
    tapeLengthParameter->addListener (this);
    processor.addUIListener (this);
}

TimeLinePane::~TimeLinePane()
{
    // Listeners are removed before the members they call into are destroyed.
    processor.removeUIListener (this);
    tapeLengthParameter->removeListener (this);
    playHead.stopTimer();
}

void TimeLinePane::setPageShowing (bool showing)
{
    if (!showing)
        playHead.stopTimer();
    else if (!playHead.isTimerRunning())
        playHead.startTimerHz (30);
}

TapeEditor* TimeLinePane::getEditor() const { return findParentComponentOfClass<TapeEditor>(); }

float TimeLinePane::getPxPerSec() const
{
    auto* editor = getEditor();
    return editor != nullptr ? editor->getPxPerSec() : 1.0f;
}

void TimeLinePane::resized()
{
    for (int i = 0; i < 4; ++i)
        lanes[(size_t) i]->setBounds (0, 31 + 67 * i, getWidth(), 67);

    ruler.setBounds (0, 0, getWidth(), 31);
    updatePlayHeadStrip (getPxPerSec());

    playHead.setBounds (getLocalBounds());
    endMarker.setBounds (getLocalBounds());

    for (auto& widget : locatorWidgets)
        widget->setBounds (getLocalBounds());
}

void TimeLinePane::setContentVisible (bool visible)
{
    contentVisible = visible;

    for (auto& widget : locatorWidgets)
        widget->setVisible (visible);

    updateEndMarkerVisibility();
    playHead.setVisible (visible);
    playHeadStrip.setVisible (visible);
    repaint();
}

void TimeLinePane::updateEndMarkerVisibility()
{
    auto& transport = processor.getTransport();
    // The end marker is hidden while recording itself sets the tape length.
    const bool recordingDefinesLength = transport.isTapeLengthLocked() && transport.isRecordingTapeLength() == 1;
    endMarker.setVisible (contentVisible && !recordingDefinesLength);
}

void TimeLinePane::updatePlayHeadStrip (float pxPerSec)
{
    const float length = processor.getTransport().getEffectiveTapeLength();
    // The strip spans the tape plus the 15-px left margin, e.g. 10 s at 100 px/s gives 1015 px.
    playHeadStrip.setBounds (0, 21, (int) std::lround (length * pxPerSec + 15.0f), 10);
}

void TimeLinePane::tapeLengthChanged (bool relayout)
{
    auto* editor = getEditor();

    if (editor == nullptr)
        return;

    // Only a relayout asks the editor to recompute the timeline width.
    if (relayout)
        editor->updateTimelineLength (0.0f);

    const float oldLength = cachedTapeLength;
    const float newLength = processor.getTransport().getTapeLength();
    cachedTapeLength = newLength;

    // Repainting around both positions erases the old marker and draws the new one.
    endMarker.repaintAround (oldLength);
    endMarker.repaintAround (newLength);
    ruler.repaint();
    updatePlayHeadStrip (editor->getPxPerSec());

    for (int i = 0; i < 4; ++i)
    {
        auto& track = processor.getTrack (i + 1);
        auto& lane = *lanes[(size_t) i];

        // A recording lane's preview is bounded by the tape length, so it is repainted on every
        // change.
        if (track.isRecordingTake())
            lane.repaintRecordingPreview();

        const float start = track.getStart();
        const float end = track.getEnd();

        // Only a loaded clip overlapping the span between old and new length is redrawn: old 10 s,
        // new 12 s, a clip 11–15 s redraws, a clip 2–8 s does not.
        if (track.getLocation().scheme != SampleLocation::none && track.getPlaybackDuration() > 0.0f && end > start && start < std::max (oldLength, newLength) && end > std::min (oldLength, newLength))
            lane.markClipForRepaint();
    }
}

void TimeLinePane::repaintEverything()
{
    ruler.repaint();

    for (auto& widget : locatorWidgets)
        widget->repaint();

    endMarker.repaint();
    playHead.repaint();
    playHeadStrip.repaint();

    for (auto& lane : lanes)
        lane->repaintWithChildren();

    repaint();
}

void TimeLinePane::scrollBy (int dx)
{
    if (dx == 0)
        return;

    // A positive dx moves the content right by lowering the view position; the vertical position
    // stays 0.
    if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
        viewport->setViewPosition (viewport->getViewPositionX() - dx, 0);
}

//==============================================================================
void TimeLinePane::parameterValueChanged (int, float)
{
    // While the length is locked, parameter changes are ignored here.
    if (processor.getTransport().isTapeLengthLocked())
        return;

    tapeLengthUpdate.request();
}

void TimeLinePane::runDeferredTapeLengthUpdate()
{
    // The counter is exposed through getTapeLengthUpdateCount.
    ++tapeLengthUpdateCount;
    tapeLengthChanged (false);
}

void TimeLinePane::effectiveTapeLengthChanged()
{
    // Runs later on the message thread and does nothing if the pane has been deleted by then.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<TimeLinePane> (this)]
                                     {
                                         if (safe != nullptr)
                                             safe->tapeLengthChanged (true); });
}

void TimeLinePane::tapeLengthModeChanged()
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<TimeLinePane> (this)]
                                     {
                                         if (safe == nullptr)
                                             return;

                                         if (auto* editor = safe->getEditor())
                                         {
                                             editor->updateTimelineLength (0.0f);
                                             safe->updatePlayHeadStrip (editor->getPxPerSec());
                                         }

                                         safe->repaintEverything(); });
}

//==============================================================================
void TimeLinePane::mouseMove (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // Forces the cursor to change at once, without waiting for the next move.
    juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
}

void TimeLinePane::mouseEnter (const juce::MouseEvent& e) { mouseMove (e); }

void TimeLinePane::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        touchDown (e);

    // dragMode 0 is undecided, 1 zooms, 2 scrolls; each press starts undecided.
    dragMode = 0;

    if (gestureActive)
        return;

    lastEventTimeMs = e.eventTime.toMilliseconds();
    lastScreenPosition = e.getScreenPosition().toFloat();
    panRemainder = 0.0f;
    // The time under the press, e.g. x 215 at 100 px/s gives 2 s, anchors any zoom in this drag.
    anchorTime = (e.position.x - 15.0f) / getPxPerSec();

    // With unbounded movement the pointer is hidden and its position saved, to be restored on
    // release.
    if (canUseUnboundedMouseMovement() && e.source.canDoUnboundedMovement())
    {
        pointerHidden = true;
        savedMousePosition = juce::Desktop::getInstance().getMousePosition();
        e.source.enableUnboundedMouseMovement (true);
    }
    else
    {
        pointerHidden = false;
    }
}

void TimeLinePane::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        touchDrag (e);

    if (gestureActive)
        return;

    const auto timeMs = e.eventTime.toMilliseconds();
    const auto dt = (double) (timeMs - lastEventTimeMs);

    // Events with no elapsed time are skipped and the last position is kept, so their movement
    // counts in the next event.
    if (!(dt > 0.0))
        return;

    auto* component = e.eventComponent != nullptr ? e.eventComponent : this;
    // Both positions are measured in the component's current coordinates, so zooming or scrolling
    // mid-drag does not show up as movement.
    const auto now = component->getLocalPoint (nullptr, e.getScreenPosition().toFloat());
    const auto last = component->getLocalPoint (nullptr, lastScreenPosition);
    const float dx = now.x - last.x;
    const float vy = (float) ((now.y - last.y) / dt);
    const float vx = (float) (std::abs (dx) / dt);

    if (dragMode == 0)
    {
        // The first movement faster than 0.01 px/ms decides the mode, vertical winning if it is
        // the faster axis.
        if (std::abs (vy) > 0.01f && std::abs (vy) > vx)
            dragMode = 1;
        else if (vx > 0.01f && vx > std::abs (vy))
            dragMode = 2;
    }

    if (dragMode == 1)
    {
        if (auto* editor = getEditor())
            editor->zoomByFactor (vy * 0.5f + 1.0f, (int) std::lround (editor->getPxPerSec() * anchorTime));
    }
    else if (dragMode == 2)
    {
        // Fractions of a pixel carry over, e.g. 0.4 + 0.4 scrolls 1 px and leaves -0.2.
        panRemainder += dx;
        const int n = (int) std::lround (panRemainder);

        if (n != 0)
        {
            scrollBy (n);
            panRemainder -= (float) n;
        }
    }

    lastScreenPosition = e.getScreenPosition().toFloat();
    lastEventTimeMs = timeMs;
    keepHiddenPointerInside (e);
}

void TimeLinePane::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        touchUp (e);

    if (pointerHidden)
    {
        // Unbounded movement ends and the pointer reappears where it was pressed.
        e.source.enableUnboundedMouseMovement (false);
        juce::Desktop::setMousePosition (savedMousePosition);
        pointerHidden = false;
    }

    panRemainder = 0.0f;
}

void TimeLinePane::keepHiddenPointerInside (const juce::MouseEvent& e)
{
    if (!pointerHidden)
        return;

    auto* viewport = findParentComponentOfClass<juce::Viewport>();

    if (viewport == nullptr)
        return;

    const auto screenBounds = viewport->getScreenBounds();
    juce::Rectangle<int> area;

    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (screenBounds))
        area = screenBounds.getIntersection (display->totalArea);

    const auto inner = area.reduced (16); // never below zero size

    // A hidden pointer within 16 px of the viewport edge is moved to the centre, and
    // lastScreenPosition follows, so the next delta does not jump.
    if (!inner.contains (lastScreenPosition.roundToInt()))
    {
        lastScreenPosition = inner.getCentre().toFloat();
        auto source = e.source;
        source.setScreenPosition (lastScreenPosition);
    }
}

void TimeLinePane::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
{
    // Pinch zoom is anchored at the pointer's x.
    if (auto* editor = getEditor())
        editor->zoomByFactor (scaleFactor, (int) e.position.x);
}
