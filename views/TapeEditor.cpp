/*
 * Builds the tape page and keeps its zoom and scroll consistent. pxPerSec is the view width
 * divided by the visible span in seconds, and relayout resizes the timeline pane, moves the play
 * head and updates the zoom slider to match. Scroll moves the editor makes itself run under
 * SuppressUserReaction and record ownViewX, so the slider and scroll-bar callbacks can tell them
 * from user input; only user input stops the zoom animation and the following. Tape-length
 * parameter callbacks may come from any thread: they only set atomics, and a PendingUpdate applies
 * them on the message thread.
 */
#include "TapeEditor.h"

#include "OverlayPage.h"
#include "TimelineMaths.h"

#include "core/ParameterIDs.h"
#include "widgets/GUIAssets.h"

#include <cmath>

namespace
{
    // A click on the screen's buttons leaves the keyboard focus where it was.
    void keepFocusOnClick (juce::TextButton& button) { button.setMouseClickGrabsKeyboardFocus (false); }
} // namespace

TapeEditor::TapeEditor (VornakiteAudioProcessor& p, juce::AudioProcessorValueTreeState& tree, RecordingWarningBlinker& b)
    : HMComponent ("TapeEditor")
    , processor (p)
    , parameters (tree)
    , blinker (b)
    , timeLine (p, tree)
    , locatorDisplay (p)
    , clock ([]
             { return juce::Time::getMillisecondCounterHiRes(); })
{
    // The background is shown at half the image's pixel size; without the image, the page falls
    // back to a fixed 950 by 443.
    const auto image = GUIAssets::get ("DravoVisionBG.png");
    background.setImage (image, juce::RectanglePlacement::fillDestination);
    background.setInterceptsMouseClicks (false, false);

    if (image.isValid())
        background.setSize (image.getWidth() / 2, image.getHeight() / 2);
    else
        background.setSize (950, 443);

    addAndMakeVisible (background);

    viewport.setViewedComponent (&timeLine, false);
    timeLine.setVisible (true);
    addAndMakeVisible (viewport);
    viewport.setScrollBarsShown (false, true, false, false);
    viewport.getHorizontalScrollBar().setAutoHide (false);
    viewport.getHorizontalScrollBar().addListener (this);
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::never);

    // The first layout uses the content's length with no minimum, and a visible span of at least
    // one second.
    timelineLength = getTimelineContentLength (0.0f);
    maxVisibleSeconds = std::max (toVisibleSeconds (timelineLength), 1.0f);
    applyZoomPosition();

    zoomSlider.setRange (0.0, 1.0, 0.0);
    zoomSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    zoomSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    zoomSlider.addListener (this);
    // setValue changes the value at once but notifies later; the flag lets sliderValueChanged
    // treat that first notification as set-up rather than a user zoom.
    initialZoomPending = true;
    zoomSlider.setValue (getLoopZoomPosition(), juce::sendNotificationAsync);

    zoomLabel.setFont (juce::Font ("Arial", 12.0f, juce::Font::plain));
    zoomLabel.setText ("ZOOM:", juce::dontSendNotification);
    // Display look: black ink on the screen.
    zoomLabel.setColour (juce::Label::textColourId, juce::Colours::black.withAlpha (0.8f));
    zoomLabel.setBorderSize ({});
    addAndMakeVisible (zoomLabel);

    for (auto [button, text] : {std::pair{&outButton, "OUT"}, {&loopButton, "LOOP"}, {&inButton, "IN"}})
    {
        button->setButtonText (text);
        button->setClickingTogglesState (false);
        keepFocusOnClick (*button);
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    for (int track = 1; track <= 4; ++track)
    {
        // Tracks are numbered from 1, so track n is stored at index n - 1.
        trackControls[(size_t) track - 1] = std::make_unique<TapeTrackControls> (track, processor, blinker);
        addAndMakeVisible (*trackControls[(size_t) track - 1]);
    }

    addAndMakeVisible (locatorDisplay);
    addChildComponent (timeDisplay);

    setLookAndFeel (&lookAndFeel);
    setSize (background.getWidth(), background.getHeight());

    tapeLengthParameter = parameters.getParameter (ParameterIDs::tapeLength);
    jassert (tapeLengthParameter != nullptr);
    tapeLengthParameter->addListener (this);
    processor.addPatchLoadingListener (this);
}

TapeEditor::~TapeEditor()
{
    // The timer stops first, so no callback runs while listeners are being removed.
    stopTimer();
    setLookAndFeel (nullptr);
    processor.removePatchLoadingListener (this);
    tapeLengthParameter->removeListener (this);

    for (auto* button : {&outButton, &loopButton, &inButton})
        button->removeListener (this);

    zoomSlider.removeListener (this);
    viewport.getHorizontalScrollBar().removeListener (this);
    // The viewport is told not to delete the pane, because timeLine is a member; this only
    // detaches it.
    viewport.setViewedComponent (nullptr, false);
}

void TapeEditor::setClock (Clock newClock) { clock = std::move (newClock); }

int TapeEditor::getViewWidth() const
{
    const int w = viewport.getViewWidth();
    // Before the first layout the viewport has no width, and dividing by zero in relayout is
    // avoided by the default.
    return w > 0 ? w : timeline::defaultViewWidth;
}

float TapeEditor::toVisibleSeconds (float contentSeconds) const
{
    return timeline::toVisibleSeconds (contentSeconds, viewport.getWidth());
}

bool TapeEditor::hitTest (int x, int y)
{
    // The deck's controls below the screen stay usable.
    return y < OverlayPage::hitHeight && juce::Component::hitTest (x, y);
}

// The play head and the locator keys poll the transport only while the page
// is on screen: hidden (another page shown), it costs nothing.
void TapeEditor::visibilityChanged()
{
    timeLine.setPageShowing (isVisible());
    locatorDisplay.setPageShowing (isVisible());
}

void TapeEditor::parentHierarchyChanged()
{
    // Added hidden (as the main area adds its pages): no visibility change tells.
    visibilityChanged();
}

void TapeEditor::resized()
{
    // The viewport's size decides pxPerSec, so the zoom is applied again for the new width.
    viewport.setBounds (163, 59, 752, getHeight() - 129);
    applyZoomPosition();

    const int y = viewport.getBottom() - 15;
    zoomLabel.setBounds (40, y, 46, 15);
    outButton.setBounds (78, y, 25, 15);
    loopButton.setBounds (outButton.getRight() + 1, y, 30, 15);
    inButton.setBounds (loopButton.getRight() + 1, y, 25, 15);

    // The four strips are stacked 67 px apart under the time box; the time display and the locator
    // display share one box, and showTimeDisplay shows one or the other.
    for (int i = 0; i < 4; ++i)
        trackControls[(size_t) i]->setBounds (10, 90 + 67 * i, 153, 67);

    timeDisplay.setBounds (10, 59, 153, 31);
    locatorDisplay.setBounds (timeDisplay.getBounds());
}

//==============================================================================
void TapeEditor::setViewX (int x)
{
    SuppressUserReaction suppress (suppressUserReaction);
    viewport.setViewPosition (x, 0);
    // The viewport may clamp the request, so the position it actually took is recorded for
    // scrollBarMoved to recognise.
    ownViewX = getViewX();
}

void TapeEditor::relayoutPlayHead()
{
    auto& playHead = timeLine.getPlayHead();
    // The handle is repainted at its old and its new position so no trace of it is left.
    playHead.repaintHandle();
    playHead.updatePosition (pxPerSec);
    playHead.repaintHandle();
}

void TapeEditor::relayout (float v, float viewX)
{
    // Clamps the span to between 1 s and maxVisibleSeconds. For example, a 752 px view showing 100
    // s gives 7.52 px/s, and 900 s of content then makes the pane lround(6768) + 65 = 6833 px
    // wide.
    const float span = v < 1.0f ? 1.0f : std::min (maxVisibleSeconds, v);
    pxPerSec = (float) getViewWidth() / span;
    relayoutPlayHead();
    // Only the size: the viewport scrolls by moving the pane, and its position is the view's.
    timeLine.setSize ((int) std::lround (timelineLength * pxPerSec) + 65, std::max (0, viewport.getHeight() - 5));
    timeLine.updatePlayHeadStrip (pxPerSec);
    // Set without notification, so sliderValueChanged is not entered again from here.
    zoomSlider.setValue (timeline::zoomPositionFor (span, maxVisibleSeconds), juce::dontSendNotification);
    setViewX ((int) std::lround (viewX));
    timeLine.repaint();
}

float TapeEditor::getTimelineContentLength (float minimumSeconds) const
{
    auto& transport = processor.getTransport();
    float length = std::max (minimumSeconds, transport.getEffectiveTapeLength());

    // The content reaches the end of the longest track even past the tape length.
    for (int track = 1; track <= 4; ++track)
        length = std::max (length, processor.getTrack (track).getEnd());

    // Locator parameters hold a normalised value, scaled here to the 0–900 s range the view clamps
    // to.
    for (int i = 1; i <= 3; ++i)
        if (auto* locator = parameters.getParameter (ParameterIDs::locatorPositionPrefix + juce::String (i)))
            length = std::max (length, locator->getValue() * 900.0f);

    return length;
}

void TapeEditor::updateTimelineLength (float minimumSeconds)
{
    const float content = getTimelineContentLength (minimumSeconds);
    const float w = (float) getViewWidth();
    const float viewX = (float) getViewX();
    // These are the seconds at the view's right edge, less the 65 px pane margin; the timeline
    // never shrinks below what is on screen.
    const float right = juce::jlimit (0.0f, 900.0f, (viewX + w - 65.0f) / pxPerSec);
    timelineLength = std::max (right, content);

    float m = std::max (toVisibleSeconds (timelineLength), 1.0f);

    // When the maximum span shrinks and the view's right edge lies past it, the view shifts left
    // by the excess but never past the start. For example, at 10 px/s, w 752 and viewX 5000, r is
    // 573.7 and l is 498.5; with m = 400 the view moves to 3263, and r becomes 400.
    if (maxVisibleSeconds > m)
    {
        float r = (viewX + w - 15.0f) / pxPerSec;
        const float l = (viewX - 15.0f) / pxPerSec;

        if (r > m)
        {
            SuppressUserReaction suppress (suppressUserReaction);
            setViewX ((int) ((l - std::min (r - m, l)) * pxPerSec) + 15);
            r = ((float) getViewX() + w - 15.0f) / pxPerSec;
            // If the view still reaches past m after the shift, m grows to cover it.
            m = std::max (m, r);
        }
    }

    maxVisibleSeconds = m;
    zoomSlider.setValue (timeline::zoomPositionFor (w / pxPerSec, m), juce::dontSendNotification);
    applyZoomPosition();
}

float TapeEditor::getLoopZoomPosition() const
{
    // This is the slider position that shows the whole tape length, capped at the widest allowed
    // span.
    const float loop = std::min (toVisibleSeconds (processor.getTransport().getTapeLength()), maxVisibleSeconds);
    return timeline::zoomPositionFor (loop, maxVisibleSeconds);
}

void TapeEditor::applyZoomPosition()
{
    SuppressUserReaction suppress (suppressUserReaction);
    // Keeps the current scroll position; the play-head anchoring is done only in
    // sliderValueChanged.
    relayout (timeline::visibleSecondsFor ((float) zoomSlider.getValue(), maxVisibleSeconds), (float) getViewX());
}

//==============================================================================
void TapeEditor::sliderValueChanged (juce::Slider* slider)
{
    if (slider != &zoomSlider)
        return;

    // The notification posted by the constructor sets up the first view: it is not the user's.
    const bool fromUser = !suppressUserReaction && !initialZoomPending;
    // Cleared on any notification, so only the constructor's first one is excused.
    initialZoomPending = false;

    if (fromUser)
    {
        stopAnimation();
        stopFollowing();
    }

    SuppressUserReaction suppress (suppressUserReaction);
    const float p = processor.getTransport().getPosition();
    // k is the play head's pixel offset inside the view before the zoom, and the view is moved so
    // it keeps that offset. For example, at p = 10 s, 5 px/s and viewX 0, k is 65; at 20 px/s the
    // view moves to 150, and the head stays 65 px in.
    const int k = (int) std::lround (p * pxPerSec) - getViewX() + 15;
    relayout (timeline::visibleSecondsFor ((float) zoomSlider.getValue(), maxVisibleSeconds), (float) getViewX());
    setViewX ((int) std::lround (p * pxPerSec) - k + 15);
    markForRepaint();
}

void TapeEditor::scrollBarMoved (juce::ScrollBar* scrollBar, double newRangeStart)
{
    // The scroll bar reports asynchronously, so the editor's own moves arrive
    // here after its suppression has ended: a move to where the editor itself
    // put the view is not the user's.
    if (scrollBar != &viewport.getHorizontalScrollBar() || suppressUserReaction || (int) std::lround (newRangeStart) == ownViewX)
        return;

    stopAnimation();
    stopFollowing();
}

//==============================================================================
int TapeEditor::autoScrollForDrag (const juce::MouseEvent& e, bool mayExtendTimeline)
{
    // Falls back to this component when the event has none, so the position can still be
    // converted.
    const auto component = e.eventComponent != nullptr ? e.eventComponent : this;
    return autoScrollForDrag (viewport.getLocalPoint (component, e.position).x, mayExtendTimeline);
}

int TapeEditor::autoScrollForDrag (float x, bool mayExtendTimeline)
{
    const float w = (float) getViewWidth();
    float depth = 0.0f;

    // The 40 px bands at each edge drive the scrolling. depth is negative on the left and positive
    // on the right, and d scales it to -1..1; with w = 737 and x = 717, depth is 20 and d is 0.5.
    if (x < 40.0f)
        depth = x - 40.0f;
    else if (x > w - 40.0f)
        depth = x - w + 40.0f;

    const float d = juce::jlimit (-1.0f, 1.0f, depth / 40.0f);

    if (d == 0.0f)
    {
        resetAutoScroll();
        return 0;
    }

    const double nowMs = now();
    const int dir = d < 0.0f ? -1 : 1;

    // A change of direction restarts the clock, so the speed builds up again from the start.
    if (dir != autoScrollDirection)
    {
        autoScrollStartMs = nowMs;
        autoScrollDirection = dir;
    }

    const int step = timeline::autoScrollStep (d, (nowMs - autoScrollStartMs) / 1000.0);
    const int oldX = getViewX();
    const int newX = std::max (oldX + step, 0);

    // Scrolling right past the pane's end grows the timeline to cover the new right edge, up to
    // 900 s, if the caller allows it; otherwise the viewport clamps the move.
    if (step > 0 && mayExtendTimeline && newX > std::max (timeLine.getWidth() - (int) w, 0))
        updateTimelineLength (juce::jlimit (0.0f, 900.0f, ((float) newX + w) / pxPerSec));

    setViewX (newX);
    // Returns the distance actually moved, after clamping, so the caller can shift the dragged
    // item by the same amount.
    return getViewX() - oldX;
}

void TapeEditor::resetAutoScroll()
{
    // A direction of 0 makes the next entry into an edge band restart the speed build-up.
    autoScrollDirection = 0;
    autoScrollStartMs = 0.0;
}

void TapeEditor::showTimeDisplay (bool show, const juce::String& caption)
{
    // Hiding the display also clears its caption, so a stale caption is not shown next time.
    timeDisplay.setCaption ((show ? caption : juce::String()).toUpperCase());
    timeDisplay.repaint();
    timeDisplay.setShown (show);
    repaint();
    timeDisplay.setVisible (show);
    locatorDisplay.setVisible (!show);
}

void TapeEditor::setTimeDisplayValue (float seconds)
{
    timeDisplay.setTime (seconds);
    timeDisplay.repaint();
}

//==============================================================================
void TapeEditor::parameterValueChanged (int, float newValue)
{
    // May run on the audio thread, so it only stores values. The normalised value maps to 0.1–900
    // s: 0 gives 0.1 s and 1 gives 900 s.
    pendingTapeLength.store (newValue * 899.9f + 0.1f);
    tapeLengthGrew.store (true);
    tapeLengthUpdate.request();
}

void TapeEditor::parameterGestureChanged (int, bool starting)
{
    if (!starting)
    {
        tapeLengthGestureEnded.store (true);
        tapeLengthUpdate.request();
    }
}

void TapeEditor::applyPendingTapeLengthChanges()
{
    // Both flags are cleared even when the length is locked, so old flags do not act later.
    const bool grew = tapeLengthGrew.exchange (false);
    const bool gestureEnded = tapeLengthGestureEnded.exchange (false);

    if (processor.getTransport().isTapeLengthLocked())
        return;

    // During a gesture the timeline only grows when the new length passes the widest span; at the
    // gesture's end it is recomputed, which may also shrink it.
    if ((grew && pendingTapeLength.load() > maxVisibleSeconds) || gestureEnded)
    {
        updateTimelineLength (0.0f);
        repaint();
    }
}

// Hides the tracks while a patch loads; patchChanged or tapeLengthSetFromContent shows them again.
void TapeEditor::patchAboutToLoad() { timeLine.setContentVisible (false); }

void TapeEditor::patchChanged()
{
    timeLine.setContentVisible (true);
    postZoomOnTheLoop (false);
}

void TapeEditor::tapeLengthSetFromContent()
{
    timeLine.setContentVisible (true);
    postZoomOnTheLoop (true);
}

void TapeEditor::postZoomOnTheLoop (bool animate)
{
    // Posted to run later; the SafePointer skips the zoom if the editor was deleted before the
    // message runs.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<TapeEditor> (this), animate]
                                     {
                                         if (safe != nullptr)
                                             safe->zoomOnTheLoop (animate); });
}
